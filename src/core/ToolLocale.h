#pragma once

#include <QString>

// The LC_ALL value VBoxManage runs under. VirtualBox converts its output to
// the locale's character set, so the locale must be a UTF-8 one that exists.
namespace ToolLocale {
// "en_US.UTF-8" where that locale is installed (always on macOS), else "C.UTF-8".
QString name();
// Whether the C library can load the locale.
bool isAvailable(const char *locale);
} // namespace ToolLocale
