#include "ApplicationIcon.h"

#include <QFile>

QIcon ApplicationIcon::icon()
{
    // The images live in a static library: without this the linker drops them.
    Q_INIT_RESOURCE(resources);
    QIcon icon;
    for (int size : { 16, 22, 32, 48, 64, 128, 256 }) {
        const QString path = QStringLiteral(":/icons/hicolor/%1x%1/ostrel.png").arg(size);
        if (QFile::exists(path))
            icon.addFile(path, QSize(size, size));
    }
    return icon;
}
