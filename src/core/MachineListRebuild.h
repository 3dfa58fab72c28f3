#pragma once

#include "MachineRecord.h"
#include "RegisteredMachine.h"

#include <QHash>
#include <QVariant>
#include <functional>
#include <optional>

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
        // newOrder is not what the store holds: store it.
        bool orderChanged = true;
    };

    // startAtLaunch: called with the UUID of each known, accessible machine
    // whose options ask it to start, in menu order, before it is shown; null
    // when no machine is to be started (every rebuild but the first).
    static Result run(SettingsStore &store, const RegisteredMachines &registered,
        const std::function<void(const QString &uuid)> &startAtLaunch);
    // Every machine accessible.
    static Result run(SettingsStore &store, const MachineRecords &registered,
        const std::function<void(const QString &uuid)> &startAtLaunch);

    // run(), remembering the outcome: asked again with the same registry,
    // the stored order and options untouched since, and no machine to
    // start, it gives the last result again without matching. A run that
    // changed the store is not remembered.
    Result rerun(SettingsStore &store, const RegisteredMachines &registered,
        const std::function<void(const QString &uuid)> &startAtLaunch);
    // Whether the last rerun() gave the remembered result.
    bool remembered() const { return m_remembered; }

private:
    struct Last
    {
        RegisteredMachines registered;
        // The store's values, held so that an untouched value is the same
        // shared data (and a replaced one can never reuse its address).
        QVariant order;
        QVariant options;
        Result result;
    };
    std::optional<Last> m_last;
    bool m_remembered = false;
};
