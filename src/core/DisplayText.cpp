#include "DisplayText.h"

#include <QList>
#include <QStringView>

namespace {

QString codeMark(char32_t c)
{
    return QStringLiteral("[U+%1]").arg(
        QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// Every character that would act instead of show, replaced by a mark;
// line breaks and tabs kept where the text is shown as lines.
QString marked(const QString &text, bool keepLines)
{
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (keepLines && (c == '\n' || c == '\t'))
            shown += QChar(char16_t(c));
        else if (c < 0x20)
            shown += QChar(char16_t(0x2400 + c)); // control pictures
        else if (c == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029
            || DisplayText::isBidiControl(c))
            shown += codeMark(c);
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

} // namespace

bool DisplayText::isBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E
        || c == 0x200F || c == 0x061C;
}

QString DisplayText::visible(const QString &text)
{
    return marked(text, false);
}

int DisplayText::maxCharacters(Use use)
{
    switch (use) {
    case Use::Name:
        return 80;
    case Use::Path:
        return 160;
    case Use::Output:
        break;
    }
    return 64 * 1024;
}

QString DisplayText::elidedMiddle(const QString &text, int maxCharacters)
{
    if (text.size() <= maxCharacters)
        return text;
    const QList<uint> points = QStringView(text).toUcs4();
    if (points.size() <= maxCharacters)
        return text;
    if (maxCharacters < 1)
        return QString();
    // The end gets the smaller half: the start tells names apart first.
    const qsizetype tail = (maxCharacters - 1) / 2;
    const qsizetype head = maxCharacters - 1 - tail;
    const auto *start = reinterpret_cast<const char32_t *>(points.constData());
    return QString::fromUcs4(start, head) + QChar(0x2026)
        + QString::fromUcs4(start + points.size() - tail, tail);
}

QString DisplayText::shown(const QString &text, Use use)
{
    // Elided before and after the marks: a huge text costs no huge copy,
    // and marks (eight characters for one) do not lengthen it past the bound.
    const int most = maxCharacters(use);
    return elidedMiddle(marked(elidedMiddle(text, most), use == Use::Output), most);
}
