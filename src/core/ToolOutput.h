#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a tool printed on standard output, decoded as UTF-8. Absent when the
// bytes were not valid UTF-8; every reader treats absent as empty.
using ToolOutput = std::optional<QString>;

namespace StrictUtf8 {
// The bytes as text, or nullopt when they are not valid UTF-8 (a sequence cut
// off at the end included). A leading byte order mark is kept as a character.
ToolOutput decode(const QByteArray &bytes);
} // namespace StrictUtf8
