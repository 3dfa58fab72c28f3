/*
 * Decides from the environment whether output may stay UTF-8, and otherwise cuts it at the first
 * non-ASCII byte.
 */
#include "LocaleOutput.h"

#include <QString>

bool LocaleOutput::localeIsUtf8()
{
    // The first non-empty variable settles it: LC_ALL=C gives false even when LANG is en_US.UTF-8.
    for (const char *name : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        const QString value = qEnvironmentVariable(name).toLower();
        if (!value.isEmpty())
            return value.contains(QLatin1String("utf-8")) || value.contains(QLatin1String("utf8"));
    }
    return false;
}

QByteArray LocaleOutput::forLocale(const QByteArray &utf8, bool localeIsUtf8)
{
    if (localeIsUtf8)
        return utf8;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (static_cast<unsigned char>(utf8.at(i)) >= 0x80)
            return utf8.left(i);
    }
    return utf8;
}
