/*
 * Converts between program arguments and the Exec value of a desktop entry, which has two layers:
 * quotes, backslashes and doubled percent signs for the command line, and around them the escapes
 * of the file's strings. quoteExecArgument() applies the inner layer and then the outer one;
 * unquoteExec() undoes them in reverse, since each layer uses backslashes of its own. Text that
 * breaks the command line rules gives nothing instead of a partial result.
 */
#include "DesktopEntryQuoting.h"

#include <algorithm>

namespace {
// One of these makes the writer quote the whole argument; outside quotes it makes the reader
// refuse the line. The percent sign is not here, as doubling handles it.
bool isReserved(QChar c)
{
    return QStringView(u" \t\n\"'\\><~|&;$*?#()`").contains(c);
}

// Inside quotes a backslash counts as an escape only before one of these; before anything else it
// stands for itself.
bool isEscapedInQuotes(QChar c)
{
    return QStringView(u"\"`$\\").contains(c);
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

bool isFieldCode(QChar c)
{
    return QStringView(u"fFuUickdDnNvm").contains(c);
}

// %% is a literal percent sign; other field codes stay as written.
std::optional<QString> expandPercent(const QString &argument)
{
    QString result;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        const QChar c = argument.at(i);
        if (c != u'%') {
            result += c;
            continue;
        }
        // "50%%" gives "50%" and "%f" stays "%f", while "50%" and "%z" fail.
        if (i + 1 >= argument.size())
            return std::nullopt;
        const QChar code = argument.at(++i);
        if (code == u'%')
            result += u'%';
        else if (isFieldCode(code))
            result.append(u'%').append(code);
        else
            return std::nullopt;
    }
    return result;
}
} // namespace

std::optional<QString> DesktopEntryQuoting::quoteExecArgument(const QString &argument)
{
    // A tab passes, since quotes and "\t" can carry it; a newline or another control character
    // cannot be written.
    for (QChar c : argument) {
        if (isControl(c) && c != u'\t')
            return std::nullopt;
    }
    QString commandLine;
    // An empty argument needs its quotes, or it would be read back as no argument at all.
    if (argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(), isReserved)) {
        commandLine = u'"';
        for (QChar c : argument) {
            // a$b becomes "a\$b" in quotes here, and "a\\$b" once escapeString() has doubled the
            // backslash.
            if (isEscapedInQuotes(c))
                commandLine += u'\\';
            commandLine += c;
        }
        commandLine += u'"';
    } else {
        commandLine = argument;
    }
    commandLine.replace(u'%', QStringLiteral("%%"));
    return escapeString(commandLine);
}

std::optional<QStringList> DesktopEntryQuoting::unquoteExec(const QString &value)
{
    const QString line = unescapeString(value);
    QStringList arguments;
    QString current;
    // Tells an empty quoted argument from a run of spaces: a "" b has three arguments, while a and
    // b with two spaces between them are two.
    bool inArgument = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u' ') {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        // Quotes may open in the middle of an argument: a"b c"d is the one argument ab cd.
        if (c != u'"') {
            if (isReserved(c))
                return std::nullopt; // must have been quoted
            current += c;
            continue;
        }
        // Stops on the closing quote, which the outer loop then steps over.
        for (++i;; ++i) {
            if (i >= line.size())
                return std::nullopt; // quote not closed
            const QChar q = line.at(i);
            if (q == u'"')
                break;
            if (q == u'\\' && i + 1 < line.size() && isEscapedInQuotes(line.at(i + 1)))
                current += line.at(++i);
            else
                current += q;
        }
    }
    if (inArgument)
        arguments.append(current);
    if (arguments.isEmpty())
        return std::nullopt;
    // Percent signs come last, on the split arguments; one bad argument fails the whole line.
    for (QString &argument : arguments) {
        const auto expanded = expandPercent(argument);
        if (!expanded)
            return std::nullopt;
        argument = *expanded;
    }
    return arguments;
}

QString DesktopEntryQuoting::escapeString(const QString &text)
{
    QString result;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            result += QStringLiteral("\\\\");
            break;
        case '\t':
            result += QStringLiteral("\\t");
            break;
        case '\n':
            result += QStringLiteral("\\n");
            break;
        case '\r':
            result += QStringLiteral("\\r");
            break;
        default:
            result += c;
        }
    }
    // desktopEntryGroup() drops spaces after the equals sign, so a leading one is written as "\s".
    // Escaping the first is enough: the rest no longer lead.
    if (result.startsWith(u' '))
        result.replace(0, 1, QStringLiteral("\\s"));
    return result;
}

QString DesktopEntryQuoting::unescapeString(const QString &value)
{
    QString result;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 >= value.size()) {
            result += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            result += u' ';
            break;
        case 'n':
            result += u'\n';
            break;
        case 't':
            result += u'\t';
            break;
        case 'r':
            result += u'\r';
            break;
        case '\\':
            result += u'\\';
            break;
        // An unknown escape keeps both characters, so "\$" written with a single backslash still
        // reaches the quote rules intact.
        default:
            result += c;
            result += next;
        }
    }
    return result;
}
