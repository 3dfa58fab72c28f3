#pragma once

#include "IconSource.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPalette>
#include <cstdint>

// Draws the tray's and the machine entries' icons from a source image: the
// normal variant (the source over a soft white shadow 1.5 points below it) or
// the highlighted variant (a white silhouette keeping the source's alpha).
// Everything is measured in points and rendered at a device-pixel ratio.
class MenuIconPainter
{
public:
    // What the system version changes in the drawing.
    struct Recipe
    {
        qreal leftMargin = 0; // points kept transparent at the left (status icon, before 10.6)
        bool highInterpolation = false; // before 10.5: area-averaged scaling
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver; // normal variant
    };
    static Recipe recipe(bool highlighted, bool isSMIcon, std::int32_t osVersion);

    // A new ARGB32_Premultiplied image with its devicePixelRatio set. The
    // canvas is the source's point size for the status icon, else 10 x 10
    // points, rounded up to whole pixels; the drawn rectangles use the size
    // truncated to whole points and sit on the canvas's bottom edge, as
    // the icons' artwork is aligned to its bottom-left corner. A null source
    // draws nothing:
    // the normal variant stays transparent, the highlighted one is the white
    // rectangle; a status icon of a null source is a null image.
    // The shadow is white on a light menu; a dark menu gets none (see
    // shadowColor), where a white one would smear the small glyphs.
    static QImage menuImage(const IconSource &source, bool highlighted, bool isSMIcon,
        std::int32_t osVersion, qreal devicePixelRatio = 1.0, const QColor &shadow = Qt::white);
    // The normal variant's shadow for a menu of this palette: white on a
    // light menu, none (transparent) on a dark one.
    static QColor shadowColor(const QPalette &menuPalette);

    // An icon showing the images (one per resolution) unchanged in the
    // Normal, Active and Selected modes, so no style tints them.
    static QIcon toIcon(const QList<QImage> &images);
    static QIcon toIcon(const QImage &image) { return toIcon(QList<QImage> { image }); }
    // A menu entry's icon: the images' own point size at every scale
    // factor (see MenuEntryIconEngine), unchanged in every mode.
    static QIcon menuEntryIcon(const QList<QImage> &images);

    // A tray icon made of a short text, for when the tray image is missing.
    static QIcon textIcon(const QString &text);
};
