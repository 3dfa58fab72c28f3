/*
 * Reads the environment to decide whether output stays UTF-8, and otherwise reduces it to ASCII.
 */
#include "LocaleOutput.h"

#include <QString>

bool LocaleOutput::localeIsUtf8()
{
    for (const char *name : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        const QString value = qEnvironmentVariable(name).toLower();
        // The first non-empty variable decides alone: LC_ALL=C beats LANG=en_US.UTF-8.
        if (!value.isEmpty())
            return value.contains(QLatin1String("utf-8")) || value.contains(QLatin1String("utf8"));
    }
    return false;
}

QByteArray LocaleOutput::forLocale(const QByteArray &utf8, bool localeIsUtf8)
{
    if (localeIsUtf8)
        return utf8;
    QByteArray ascii;
    for (const QChar ch : QString::fromUtf8(utf8)) {
        // A surrogate pair is one character, so only its high half yields a '?'.
        if (ch.isLowSurrogate())
            continue;
        ascii += ch.unicode() < 0x80 ? static_cast<char>(ch.unicode()) : '?';
    }
    return ascii;
}
