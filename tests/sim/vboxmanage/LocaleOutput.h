#pragma once

#include <QByteArray>

// VirtualBox converts its output to the locale's character set; without a
// UTF-8 locale every non-ASCII character comes out as '?'.
class LocaleOutput
{
public:
    // LC_ALL, else LC_CTYPE, else LANG names a UTF-8 locale.
    static bool localeIsUtf8();
    static QByteArray forLocale(const QByteArray &utf8, bool localeIsUtf8);
};
