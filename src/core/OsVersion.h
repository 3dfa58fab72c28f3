#pragma once

#include <cstdint>

// The system version as a BCD number (10.5.8 reads 0x1058). Drawing and
// login-item code compare against it; everything that is not an old Mac
// counts as a current system.
namespace OsVersion {
inline constexpr std::int32_t Current = 0x1099;
inline constexpr std::int32_t LastBefore10_5 = 0x104F; // at most: before 10.5.0
inline constexpr std::int32_t First10_5 = 0x1050; // at least: 10.5.0 or later
inline constexpr std::int32_t LastBefore10_6 = 0x105F; // at most: before 10.6.0
} // namespace OsVersion
