#pragma once

#include "MachineRecord.h"
#include "RegisteredMachine.h"

#include <QHash>
#include <functional>

class SettingsStore;

// Matches the registered machines against the stored menu order: keeps the
// user's order, appends new machines in registry order, follows renamed
// machines by their UUID, replaces legacy name-only records, migrates
// name-keyed options, and decides which machines the menu shows. A machine
// whose file cannot be read keeps its place under its stored record. Writes
// the options it creates or migrates as it goes.
class MachineListRebuild
{
public:
    struct Result
    {
        MachineRecords shown; // menu entries, in menu order
        MachineRecords newOrder; // the menu order to store, hidden machines included
        // What the registry said of each machine of newOrder, by UUID; its
        // record is the one in newOrder.
        QHash<QString, RegisteredMachine> machines;
    };

    // startAtLaunch: called with the UUID of each known, accessible machine
    // whose options ask it to start, in menu order, before it is shown; null
    // when no machine is to be started (every rebuild but the first).
    static Result run(SettingsStore &store, const RegisteredMachines &registered,
        const std::function<void(const QString &uuid)> &startAtLaunch);
    // Every machine accessible.
    static Result run(SettingsStore &store, const MachineRecords &registered,
        const std::function<void(const QString &uuid)> &startAtLaunch);
};
