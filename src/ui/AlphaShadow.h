#pragma once

#include <QImage>

// A small, deterministic drop shadow: the alpha of an image blurred with a
// separable box blur and moved down, painted white. Distances are in pixels
// and may be fractional.
class AlphaShadow
{
public:
    // ARGB32_Premultiplied, same size and devicePixelRatio as the image.
    static QImage whiteShadow(const QImage &image, qreal offsetDown, qreal blurRadius);
};
