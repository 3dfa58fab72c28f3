#pragma once

#include <QLatin1StringView>
#include <QString>

// Keys of Ostrel's settings store and of one machine's options.
namespace SettingsKeys {
inline constexpr QLatin1StringView Machines { "Machines" };
inline constexpr QLatin1StringView MachineOptions { "Machine Options" };
inline constexpr QLatin1StringView ShowRunningMachines { "VMShowRunningMachines" };
inline constexpr QLatin1StringView ShowStopDialog { "VMShowStopDialog" };
inline constexpr QLatin1StringView AppLocation { "VMAppLocation" };
inline constexpr QLatin1StringView LastTab { "VMLastTab" };
inline constexpr QLatin1StringView StartAtLogin { "VMStartAtLogin" };
inline constexpr QLatin1StringView Hosts { "Hosts" };

// Entries of one machine's options dictionary.
inline constexpr QLatin1StringView MachineName { "VMMachineName" };
inline constexpr QLatin1StringView StartAtLaunch { "VMStartAtLaunch" };
inline constexpr QLatin1StringView Headless { "VMHeadless" };
inline constexpr QLatin1StringView RemoteDesktop { "VMRemoteDesktop" };
inline constexpr QLatin1StringView HideFromMenu { "VMHideFromMenu" };
inline constexpr QLatin1StringView ShutdownOption { "VMShutdownOption" };

// Entries of a machine record.
inline constexpr QLatin1StringView RecordName { "Name" };
inline constexpr QLatin1StringView RecordUuid { "UUID" };

// A key as a QString, made once: a lookup with the bare text makes a
// string each time, which counts when thousands of machines are matched.
template <const QLatin1StringView &Key> const QString &asString()
{
    static const QString key(Key);
    return key;
}
} // namespace SettingsKeys
