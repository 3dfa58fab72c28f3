/*
 * Makes small images pixel by pixel and wraps them as icons. A shadow starts as the image's alpha
 * in a plane of floats, stored row by row, which is blurred along each axis, shifted down and then
 * coloured. The mixed-state bar is painted from the palette for menu actions that are neither on
 * nor off. The application icon is read from PNG resources, and a size that cannot be read is left
 * out.
 */
#include "IconHelpers.h"

#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <cmath>
#include <vector>

namespace {

using Plane = std::vector<float>;

// Box of radius r: full weight out to floor(r), the fraction of r on the
// outermost taps. One pass per axis: the radius is under a pixel at 1x, and
// more passes would smear a 10-point icon.
Plane boxBlur(const Plane &in, int width, int height, qreal radius, bool vertical)
{
    // The weights add up to norm. Radius 1.5 gives reach 2, edge 0.5 and norm 4, from the weights
    // 0.5, 1, 1, 1, 0.5; radius 1 gives edge 0, so its three taps all weigh 1.
    const int reach = int(std::ceil(radius));
    const float edge = float(radius - std::floor(radius));
    const float norm = float(2 * radius + 1);
    Plane out(in.size(), 0.0f);
    const int length = vertical ? height : width;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int at = vertical ? y : x;
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int pos = at + k;
                // Pixels beyond the border count as transparent. The sum is still divided by the
                // full norm, so the shadow fades towards the image's edge.
                if (pos < 0 || pos >= length)
                    continue;
                const float weight = (std::abs(k) == reach && edge > 0) ? edge : 1.0f;
                sum += weight * in[vertical ? pos * width + x : y * width + pos];
            }
            out[y * width + x] = sum / norm;
        }
    }
    return out;
}

// A fractional offset mixes two neighbouring rows. With 1.25, whole is 1 and part 0.25, so row 5
// becomes 0.75 of row 4 plus 0.25 of row 3. Rounding with floor keeps part from 0 up to 1 for
// negative offsets too.
Plane shiftedDown(const Plane &in, int width, int height, qreal offset)
{
    const int whole = int(std::floor(offset));
    const float part = float(offset - whole);
    auto at = [&](int x, int y) { return (y < 0 || y >= height) ? 0.0f : in[y * width + x]; };
    Plane out(in.size(), 0.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[y * width + x] = (1 - part) * at(x, y - whole) + part * at(x, y - whole - 1);
    return out;
}

} // namespace

QImage AlphaShadow::shadow(
    const QImage &image, qreal offsetDown, qreal blurRadius, const QColor &color)
{
    // This format stores each pixel as one 32-bit value, which is what lets the loops below read a
    // line as QRgb.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width();
    const int height = source.height();
    Plane alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[y * width + x] = qAlpha(line[x]) / 255.0f;
    }
    if (blurRadius > 0) {
        alpha = boxBlur(alpha, width, height, blurRadius, false);
        alpha = boxBlur(alpha, width, height, blurRadius, true);
    }
    alpha = shiftedDown(alpha, width, height, offsetDown);

    QImage shadow(source.size(), QImage::Format_ARGB32_Premultiplied);
    // Offset and radius count image pixels, not points, so a caller with a 2x image must scale
    // them; the copied ratio makes the shadow draw at the image's size.
    shadow.setDevicePixelRatio(image.devicePixelRatio());
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Every channel is scaled by the same factor, so no colour exceeds its alpha. Alpha
            // 0.5 in white at half opacity gives 0.25, and each channel becomes 64.
            const float a = alpha[y * width + x] * float(color.alphaF());
            const auto channel = [a](int c) { return qBound(0, int(std::lround(a * c)), 255); };
            // premultiplied
            line[x] = qRgba(
                channel(color.red()), channel(color.green()), channel(color.blue()), channel(255));
        }
    }
    return shadow;
}

QIcon MixedStateIcon::create(const QPalette &palette)
{
    QIcon icon;
    for (const int size : { 16, 32 }) {
        for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Active, QIcon::Disabled }) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            // Active stands for a highlighted entry, so its bar takes the colour of text on the
            // highlight.
            const QPalette::ColorRole role
                = mode == QIcon::Active ? QPalette::HighlightedText : QPalette::WindowText;
            const QPalette::ColorGroup group
                = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
            // At size 16 the bar is 8 by 2 pixels, starting at (4, 7); at 32 it is 16 by 4,
            // starting at (8, 14).
            const int thickness = qMax(2, size / 8);
            painter.fillRect(QRect(size / 4, (size - thickness) / 2, size / 2, thickness),
                palette.color(group, role));
            // The painter has to finish before the icon takes the pixmap.
            painter.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

// Mixed is shown as unchecked with the bar as icon; the other states clear the icon, so an earlier
// bar goes away. The colours are those of the palette at the time of the call, so a palette change
// needs another call.
void MixedStateIcon::apply(QAction *action, MachineOptionToggles::CheckState state)
{
    using CheckState = MachineOptionToggles::CheckState;
    action->setCheckable(true);
    action->setChecked(state == CheckState::On);
    action->setIcon(state == CheckState::Mixed ? create(QApplication::palette()) : QIcon());
}

namespace {
// Gives a null image when the resource is absent or unreadable, which both callers test for.
QImage applicationImage(int size)
{
    QImageReader reader(QStringLiteral(":/icons/hicolor/%1x%1/ostrel.png").arg(size), "png");
    // Read as PNG outright: auto-detection loads every image plugin to ask
    // whether it reads PNG too.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
} // namespace

QIcon ApplicationIcon::icon()
{
    QIcon icon;
    // Up to what title bars and task switchers draw: the 256-pixel image
    // alone would take 256 KB once read.
    for (int size : { 16, 22, 32, 48, 64, 128 }) {
        const QImage image = applicationImage(size);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// Holds the 16-pixel image alone, for places where the larger ones would only take up memory.
QIcon ApplicationIcon::smallIcon()
{
    const QImage image = applicationImage(16);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
