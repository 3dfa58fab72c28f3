#pragma once

#include "MachineRecord.h"

#include <functional>

class SettingsStore;

// Matches the registered machines against the stored menu order: keeps the
// user's order, appends new machines in registry order, replaces legacy
// name-only records, migrates name-keyed options, and decides which machines
// the menu shows. Writes the options it creates or migrates as it goes.
class MachineListRebuild
{
public:
    struct Result
    {
        MachineRecords shown; // menu entries, in menu order
        MachineRecords newOrder; // the menu order to store, hidden machines included
    };

    // startAtLaunch: called with the UUID of each known machine whose
    // options ask it to start, in menu order, before it is shown; null when
    // no machine is to be started (every rebuild but the first).
    static Result run(SettingsStore &store, const MachineRecords &registered,
        const std::function<void(const QString &uuid)> &startAtLaunch);
};
