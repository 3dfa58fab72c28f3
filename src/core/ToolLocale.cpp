/*
 * Picks a UTF-8 locale name by trying to load it.
 */
#include "ToolLocale.h"

#include <locale.h>

bool ToolLocale::isAvailable(const char *locale)
{
    // The mask requires all categories to load. The handle is only a probe: it is never made
    // current, and it is freed below.
    locale_t loaded = newlocale(LC_ALL_MASK, locale, locale_t(0));
    if (loaded == locale_t(0))
        return false;
    freelocale(loaded);
    return true;
}

QString ToolLocale::name()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("en_US.UTF-8");
#else
    // Debian installs en_US.UTF-8 only on request; C.UTF-8 is always there.
    static const QString chosen
        = isAvailable("en_US.UTF-8") ? QStringLiteral("en_US.UTF-8") : QStringLiteral("C.UTF-8");
    return chosen;
#endif
}
