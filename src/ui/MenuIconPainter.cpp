/*
 * Composes small icons in memory: a source image is fitted into a canvas measured in points, then
 * either laid over a soft shadow or turned into a white silhouette. menuImage does this drawing,
 * with recipe turning the system version into a margin, a scaling method and a composition mode.
 * menuEntryIcon and toIcon wrap finished images as icons, while textIcon draws its own images and
 * needs no source. Nothing is kept between calls.
 */
#include "MenuIconPainter.h"

#include "IconHelpers.h"
#include "MenuEntryIconEngine.h"

#include "OsVersion.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPen>
#include <QPixmap>
#include <cmath>

namespace {

constexpr qreal MachineIconPoints = 10;
constexpr qreal ShadowOffsetPoints = 1.5;
constexpr qreal ShadowBlurPoints = 0.5;

int wholePixels(qreal points, qreal devicePixelRatio)
{
    // The epsilon keeps 10 x 1.1 from becoming 12 pixels.
    return int(std::ceil(points * devicePixelRatio - 1e-6));
}

void drawSource(QPainter &painter, const IconSource &source, const QRectF &target,
    bool highInterpolation, qreal devicePixelRatio)
{
    if (source.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!highInterpolation) {
        painter.drawImage(target, source.image);
        return;
    }
    // QPainter only has bilinear sampling; QImage's smooth scaling averages
    // whole areas when shrinking, the better of the two.
    const QSize pixels = (target.size() * devicePixelRatio).toSize();
    // The target is in points but scaling works in pixels: 10 x 10 points at ratio 2 become 20 x
    // 20 pixels, which then fill the target without a second scaling.
    const QImage scaled = source.image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target, scaled);
}

QImage transparentCanvas(const QSize &pixels, qreal devicePixelRatio)
{
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    canvas.fill(Qt::transparent);
    canvas.setDevicePixelRatio(devicePixelRatio);
    return canvas;
}

} // namespace

MenuIconPainter::Recipe MenuIconPainter::recipe(
    bool highlighted, bool isSMIcon, std::int32_t osVersion)
{
    Recipe recipe;
    // The version limits are inclusive: a version equal to LastBefore10_5 still gets the older
    // scaling.
    recipe.highInterpolation = osVersion <= OsVersion::LastBefore10_5;
    if (osVersion <= OsVersion::LastBefore10_6 && isSMIcon)
        recipe.leftMargin = 2;
    // Highlighting decides the mode whatever the version; the margin and the scaling still follow
    // the version.
    if (highlighted)
        recipe.mode = QPainter::CompositionMode_DestinationAtop;
    else if (osVersion <= OsVersion::LastBefore10_6)
        recipe.mode = QPainter::CompositionMode_Source;
    else
        recipe.mode = QPainter::CompositionMode_SourceOver;
    return recipe;
}

QColor MenuIconPainter::shadowColor(const QPalette &menuPalette)
{
    const QColor background = menuPalette.color(QPalette::Active, QPalette::Window);
    // A lightness of exactly 0.5 counts as light. The transparent colour is what menuImage takes,
    // by its zero alpha, to mean no shadow.
    return background.lightnessF() < 0.5 ? QColor(Qt::transparent) : QColor(Qt::white);
}

QIcon MenuIconPainter::menuEntryIcon(const QList<QImage> &images)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new MenuEntryIconEngine(images));
}

QImage MenuIconPainter::menuImage(const IconSource &source, bool highlighted, bool isSMIcon,
    std::int32_t osVersion, qreal devicePixelRatio, const QColor &shadow)
{
    const QSizeF canvasPoints
        = isSMIcon ? source.pointSize : QSizeF(MachineIconPoints, MachineIconPoints);
    const QSize pixels(wholePixels(canvasPoints.width(), devicePixelRatio),
        wholePixels(canvasPoints.height(), devicePixelRatio));
    // A null source of a status icon has no size and ends here, before a painter is opened on an
    // empty image.
    if (pixels.isEmpty())
        return {};

    const Recipe how = recipe(highlighted, isSMIcon, osVersion);
    // A source of 17.6 x 15.2 points at ratio 1 gets a canvas of 18 x 16 pixels and is drawn at 17
    // x 15. The top is then 16 - 15 = 1, which sets the picture on the bottom edge.
    const qreal width = std::trunc(canvasPoints.width());
    const qreal height = std::trunc(canvasPoints.height());
    const qreal top = pixels.height() / devicePixelRatio - height;
    const qreal margin = how.leftMargin;
    // With a margin the source's rightmost points fall off the canvas.
    const QRectF target(margin, top, width, height);

    QImage canvas = transparentCanvas(pixels, devicePixelRatio);
    QPainter painter(&canvas);
    if (margin > 0) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(0, top, margin, height), Qt::transparent);
    }

    if (highlighted) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(margin, top, width - margin, height), Qt::white);
        // DestinationAtop keeps what is already on the canvas, weighted by the source's alpha.
        // Over opaque white, a source pixel of alpha 128 leaves white at alpha 128, and a
        // transparent one clears the white.
        painter.setCompositionMode(how.mode);
        drawSource(painter, source, target, how.highInterpolation, devicePixelRatio);
        return canvas;
    }

    // The shadow and the source are composed first and put down together, as
    // a shadowed drawing is; drawing the source alone with "copy" would wipe
    // the shadow under its transparent pixels.
    QImage layer = transparentCanvas(pixels, devicePixelRatio);
    {
        // The inner scope ends this painter before the layer is read; the shadow's painter below
        // is scoped likewise.
        QPainter layerPainter(&layer);
        drawSource(layerPainter, source, target, how.highInterpolation, devicePixelRatio);
    }
    // The shadow takes pixels, so the points are multiplied by the ratio: at ratio 2 it lies 3
    // pixels down with a blur of 1. It is made from the layer's alpha, so it follows the source as
    // scaled and placed.
    QImage shadowed = shadow.alpha() == 0
        ? transparentCanvas(pixels, devicePixelRatio)
        : AlphaShadow::shadow(layer, ShadowOffsetPoints * devicePixelRatio,
            ShadowBlurPoints * devicePixelRatio, shadow);
    {
        QPainter shadowPainter(&shadowed);
        shadowPainter.drawImage(QPoint(0, 0), layer);
    }
    painter.setCompositionMode(how.mode);
    painter.drawImage(QPointF(0, 0), shadowed);
    return canvas;
}

QIcon MenuIconPainter::toIcon(const QList<QImage> &images)
{
    QIcon icon;
    for (const QImage &image : images) {
        if (image.isNull())
            continue;
        const QPixmap pixmap = QPixmap::fromImage(image);
        // For a mode without a pixmap of its own, QIcon lets the style derive one, often tinted.
        // Disabled is left out, so a disabled icon still gets the style's look.
        for (QIcon::Mode mode : { QIcon::Normal, QIcon::Active, QIcon::Selected })
            icon.addPixmap(pixmap, mode);
    }
    return icon;
}

QIcon MenuIconPainter::textIcon(const QString &text)
{
    QList<QImage> images;
    // Each size is drawn on its own instead of scaled from one image, so the rim stays 1 pixel
    // wide and the text is fitted anew.
    for (int size : { 16, 22, 24, 32, 48, 64 }) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Light text on a dark plate with a light rim reads on any panel.
        const QRectF plate = QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // With the plate inset by half a pixel, the 1-pixel rim is centred on the outermost
        // pixels; on the image's very edge, half of it would be cut off.
        painter.setPen(QPen(QColor(255, 255, 255, 180), 1));
        painter.setBrush(QColor(0x2b, 0x32, 0x3c));
        painter.drawRoundedRect(plate, size / 6.0, size / 6.0);

        QFont font;
        font.setBold(true);
        // At size 16 the text starts at 9 pixels (9.6 cut to a whole number) and has 13.44 pixels
        // of room.
        font.setPixelSize(qMax(6, int(size * 0.6)));
        const qreal room = size * 0.84;
        // The font shrinks by one pixel at a time until the text fits. It stops at 6, and a text
        // still too wide is drawn at that size.
        while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > room)
            font.setPixelSize(font.pixelSize() - 1);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        // Painting ends before the image is copied into the list, because QImage makes a deep copy
        // while a painter is active on it.
        painter.end();
        images.append(image);
    }
    return toIcon(images);
}
