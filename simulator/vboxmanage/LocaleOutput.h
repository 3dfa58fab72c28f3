#pragma once

#include <QByteArray>

// VirtualBox converts its output to the locale's character set; under a
// non-UTF-8 locale (LC_ALL=C) VirtualBox 7.2 stops writing at the first
// non-ASCII byte: the rest of that line and everything after it are lost,
// with exit status 0 and nothing said.
class LocaleOutput
{
public:
    // LC_ALL, else LC_CTYPE, else LANG names a UTF-8 locale.
    static bool localeIsUtf8();
    static QByteArray forLocale(const QByteArray &utf8, bool localeIsUtf8);
};
