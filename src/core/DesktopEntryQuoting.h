#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The quoting of an Exec key in a desktop entry: the command line's own
// quoting and field codes, inside the escapes of a string value.
namespace DesktopEntryQuoting {
// One argument as written into an Exec value. Nothing for text no
// desktop entry line can hold (control characters other than tab).
std::optional<QString> quoteExecArgument(const QString &argument);
// The arguments an Exec value stands for. Field codes other than %% are
// kept as written. Nothing when the value is malformed or empty.
std::optional<QStringList> unquoteExec(const QString &value);

// The escapes of a string value (\s \n \t \r \\). Unknown escapes are
// kept as written, as the command line's quoting uses some of them.
QString escapeString(const QString &text);
QString unescapeString(const QString &value);
} // namespace DesktopEntryQuoting
