#pragma once

#include "OsVersion.h"

namespace OsVersion {
// This system's version.
std::int32_t running();
} // namespace OsVersion
