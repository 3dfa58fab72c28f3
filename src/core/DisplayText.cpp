#include "DisplayText.h"

#include <QList>
#include <QStringView>

namespace {

QString codeMark(char32_t c)
{
    return QStringLiteral("[U+%1]").arg(
        QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

} // namespace

bool DisplayText::isBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E
        || c == 0x200F || c == 0x061C;
}

QString DisplayText::visible(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (c < 0x20)
            shown += QChar(char16_t(0x2400 + c)); // control pictures
        else if (c == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 || isBidiControl(c))
            shown += codeMark(c);
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}
