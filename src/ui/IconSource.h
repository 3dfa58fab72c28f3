#pragma once

#include <QImage>
#include <QSizeF>

// A source image for icon drawing: its pixels and the size in points they
// stand for. The point size may be fractional (17.6 x 15.2) and need not
// match the pixels; drawing scales the pixels into points. The QImage's own
// devicePixelRatio is not consulted.
struct IconSource
{
    QImage image;
    QSizeF pointSize;

    bool isNull() const { return image.isNull() || pointSize.isEmpty(); }
};
