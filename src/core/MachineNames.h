#pragma once

#include <QString>

class SettingsStore;

// The name to tell the user for a machine known by its UUID: alerts and
// dialogs name machines, never show a UUID where any name is known.
class MachineNames
{
public:
    // The name in the machine's options, else in the stored menu order, else
    // the one VirtualBox's files gave (registryName), else the UUID.
    static QString storedName(
        const SettingsStore &store, const QString &uuid, const QString &registryName = QString());
    // storedName() as it may be shown: marks for controls, bounded length.
    static QString displayName(
        const SettingsStore &store, const QString &uuid, const QString &registryName = QString());
};
