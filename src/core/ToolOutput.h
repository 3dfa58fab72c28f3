#pragma once

#include <QString>
#include <optional>

// What a tool printed on standard output, decoded as UTF-8. Absent when the
// bytes were not valid UTF-8; every reader treats absent as empty.
using ToolOutput = std::optional<QString>;
