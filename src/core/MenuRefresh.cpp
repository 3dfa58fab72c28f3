/*
 * Reads a file's modification date, giving nullopt when nothing exists there.
 */
#include "MenuRefresh.h"

#include <QFileInfo>

MenuRefresh::Date MenuRefresh::modificationDate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.lastModified();
}
