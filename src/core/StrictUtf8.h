#pragma once

#include "ToolOutput.h"

#include <QByteArray>

namespace StrictUtf8 {
// The bytes as text, or nullopt when they are not valid UTF-8 (a sequence cut
// off at the end included). A leading byte order mark is kept as a character.
ToolOutput decode(const QByteArray &bytes);
} // namespace StrictUtf8
