#include "BundleImages.h"

#include <QImageReader>

BundleImages::BundleImages(const QString &folder)
    : m_folder(folder)
{
}

std::optional<IconSource> BundleImages::find(const QString &name, qreal devicePixelRatio) const
{
    const QString base = m_folder + QLatin1Char('/') + name;
    // The format is known. Without auto-detection Qt does not load every
    // image plugin to ask whether it reads PNG too.
    QImageReader plain(base + QStringLiteral(".png"), "png");
    plain.setAutoDetectImageFormat(false);
    const QSize pointSize = plain.size();
    if (!pointSize.isValid())
        return std::nullopt;

    if (devicePixelRatio > 1.0) {
        QImageReader sharp(base + QStringLiteral("@2x.png"), "png");
        sharp.setAutoDetectImageFormat(false);
        QImage image = sharp.read();
        if (!image.isNull())
            return IconSource { image, QSizeF(pointSize) };
    }
    QImage image = plain.read();
    if (image.isNull())
        return std::nullopt;
    return IconSource { image, QSizeF(pointSize) };
}
