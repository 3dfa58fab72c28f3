#include "ApplicationIcon.h"

#include <QImageReader>
#include <QPixmap>

QIcon ApplicationIcon::icon()
{
    QIcon icon;
    // Up to what title bars and task switchers draw: the 256-pixel image
    // alone would take 256 KB once read.
    for (int size : { 16, 22, 32, 48, 64, 128 }) {
        QImageReader reader(QStringLiteral(":/icons/hicolor/%1x%1/ostrel.png").arg(size), "png");
        // Read as PNG outright: auto-detection loads every image plugin to
        // ask whether it reads PNG too.
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
