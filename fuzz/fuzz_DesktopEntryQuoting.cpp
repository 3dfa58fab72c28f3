// The Exec value of the autostart entry. Any text unquotes to nothing or to
// arguments; arguments quoted, joined with spaces and unquoted come back as
// they were; what quoting writes fits on one desktop entry line.
#include "DesktopEntryQuoting.h"
#include "FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// The Exec value for these arguments, or nothing when one cannot be quoted.
std::optional<QString> execValue(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments) {
        const auto one = DesktopEntryQuoting::quoteExecArgument(argument);
        const bool quotable = std::none_of(
            argument.cbegin(), argument.cend(), [](QChar c) { return isControl(c) && c != u'\t'; });
        FUZZ_CHECK(one.has_value() == quotable);
        if (!one)
            return std::nullopt;
        FUZZ_CHECK(std::none_of(one->cbegin(), one->cend(), isControl));
        FUZZ_CHECK(!one->isEmpty());
        quoted.append(*one);
    }
    return quoted.join(u' ');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // Arbitrary text as an Exec value; what it stands for, written again,
    // stands for the same arguments.
    const QString value = QString::fromUtf8(bytes);
    if (const auto arguments = DesktopEntryQuoting::unquoteExec(value)) {
        FUZZ_CHECK(!arguments->isEmpty());
        if (const auto again = execValue(*arguments))
            FUZZ_CHECK(DesktopEntryQuoting::unquoteExec(*again) == arguments);
    }
    FUZZ_CHECK(
        DesktopEntryQuoting::unescapeString(DesktopEntryQuoting::escapeString(value)) == value);

    // The bytes as arguments, split at NUL bytes.
    QStringList arguments;
    for (const QByteArray &piece : bytes.split('\0'))
        arguments.append(QString::fromUtf8(piece));
    if (const auto written = execValue(arguments))
        FUZZ_CHECK(DesktopEntryQuoting::unquoteExec(*written) == arguments);
    return 0;
}
