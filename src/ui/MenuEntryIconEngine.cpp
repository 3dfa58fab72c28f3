/*
 * Renders an icon at a fixed size in points, centred on a transparent pixmap of the size asked
 * for. The painting and pixmap calls each work out a canvas in device pixels and a ratio and pass
 * them to render, which takes the picture from imageAt. The images and the point size are set at
 * construction and then only read. Icon modes and states are ignored, so the picture is the same
 * in all of them.
 */
#include "MenuEntryIconEngine.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace {
int devicePixels(qreal points, qreal ratio)
{
    // The epsilon keeps 10 x 1.1 from becoming 12 pixels.
    return int(std::ceil(points * ratio - 1e-6));
}

QSize devicePixels(const QSizeF &points, qreal ratio)
{
    return QSize(devicePixels(points.width(), ratio), devicePixels(points.height(), ratio));
}
} // namespace

MenuEntryIconEngine::MenuEntryIconEngine(QList<QImage> images)
{
    // Null images are dropped here, so an empty list is the one sign of a null icon that the other
    // methods test.
    for (const QImage &image : images) {
        if (!image.isNull())
            m_images.append(image);
    }
    // An image of 20 pixels at ratio 2 makes 10 points; the remaining images are fitted to that
    // size whatever their own.
    if (!m_images.isEmpty())
        m_points = QSizeF(m_images.first().size()) / m_images.first().devicePixelRatio();
}

QImage MenuEntryIconEngine::imageAt(qreal ratio) const
{
    if (m_images.isEmpty() || ratio <= 0)
        return {};
    const QSize wanted = devicePixels(m_points, ratio);
    // Drawn for this ratio: used as it is. Else the nearest sharper one, or
    // the sharpest there is, scaled.
    const QImage *best = nullptr;
    for (const QImage &image : m_images) {
        if (image.size() == wanted)
            return image;
        // With images at 1x and 3x, a ratio of 2 takes the 3x one as the nearest sharper, and a
        // ratio of 4 takes it as the sharpest there is.
        const bool sharper = image.devicePixelRatio() >= ratio;
        if (!best
            || (sharper
                && (best->devicePixelRatio() < ratio
                    || image.devicePixelRatio() < best->devicePixelRatio()))
            || (!sharper && best->devicePixelRatio() < image.devicePixelRatio()))
            best = &image;
    }
    QImage scaled = best->scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QPixmap MenuEntryIconEngine::scaledPixmap(const QSize &size, QIcon::Mode, QIcon::State, qreal scale)
{
    if (size.isEmpty() || scale <= 0)
        return {};
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // From Qt 6.8 QIcon::pixmap() asks in device-independent pixels.
    return render(devicePixels(QSizeF(size), scale), scale);
#else
    // Before, in device pixels.
    return render(size, scale);
#endif
}

QPixmap MenuEntryIconEngine::render(const QSize &pixels, qreal scale) const
{
    if (m_images.isEmpty() || pixels.isEmpty() || scale <= 0)
        return {};
    const QImage image = imageAt(scale);
    // The canvas grows rather than crop the picture: 8 x 8 asked for with a 10 x 10 image gives 10
    // x 10.
    QImage canvas(pixels.expandedTo(image.size()), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        // Whole device pixels, so nothing is resampled.
        const QPoint at(
            (canvas.width() - image.width()) / 2, (canvas.height() - image.height()) / 2);
        // At ratio 1 the image's pixels land on the canvas's one to one. The canvas gets its real
        // ratio only after painting, for the same reason.
        QImage unscaled = image;
        unscaled.setDevicePixelRatio(1.0);
        painter.drawImage(at, unscaled);
    }
    canvas.setDevicePixelRatio(scale);
    return QPixmap::fromImage(canvas);
}

QPixmap MenuEntryIconEngine::pixmap(const QSize &size, QIcon::Mode, QIcon::State)
{
    return render(size, 1.0);
}

void MenuEntryIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State)
{
    // The pixmap carries this ratio, so a 16 x 16 rectangle at ratio 2 is rendered in 32 x 32
    // pixels and still covers 16 x 16.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QPixmap pm = render(devicePixels(QSizeF(rect.size()), ratio), ratio);
    painter->drawPixmap(rect.topLeft(), pm);
}

QSize MenuEntryIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    // The whole asked size: the padding is part of the pixmap.
    return m_images.isEmpty() ? QSize() : size;
}

QList<QSize> MenuEntryIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    if (m_images.isEmpty())
        return {};
    return { devicePixels(m_points, 1) };
}

QIconEngine *MenuEntryIconEngine::clone() const
{
    return new MenuEntryIconEngine(*this);
}
