#pragma once

#include <QColor>
#include <QImage>

// A small, deterministic drop shadow: the alpha of an image blurred with a
// separable box blur and moved down, painted white (or another colour). Distances are in pixels
// and may be fractional.
class AlphaShadow
{
public:
    // ARGB32_Premultiplied, same size and devicePixelRatio as the image.
    static QImage whiteShadow(const QImage &image, qreal offsetDown, qreal blurRadius)
    {
        return shadow(image, offsetDown, blurRadius, Qt::white);
    }
    // The same in any colour; the colour's alpha scales the shadow's.
    static QImage shadow(
        const QImage &image, qreal offsetDown, qreal blurRadius, const QColor &color);
};
