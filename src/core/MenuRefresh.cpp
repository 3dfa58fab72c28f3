#include "MenuRefresh.h"

#include <QFileInfo>

bool MenuRefresh::takeIfChanged(Date &stored, const Date &fresh)
{
    if (stored && fresh && *stored == *fresh)
        return false;
    stored = fresh;
    return true;
}

bool MenuRefresh::takeIfChanged(ToolOutput &stored, const ToolOutput &fresh)
{
    if (stored && fresh && *stored == *fresh)
        return false;
    stored = fresh;
    return true;
}

MenuRefresh::Date MenuRefresh::modificationDate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.lastModified();
}
