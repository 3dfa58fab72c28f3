#pragma once

#include "MachineRecord.h"

#include <QList>
#include <QString>

// One registry entry as Ostrel found it. An inaccessible machine (its file
// missing, unreadable or not parseable) keeps the registry's UUID and, for
// want of its name, the file's base name; the rebuild puts its stored name
// back when it has one.
struct RegisteredMachine
{
    RegisteredMachine() = default;
    // An accessible machine in no particular state.
    explicit RegisteredMachine(MachineRecord machine)
        : record(std::move(machine))
    {
    }

    MachineRecord record;
    bool accessible = true;
    QString reason; // the loader's text, for an inaccessible machine
    bool saved = false; // the Machine element has a stateFile
    bool aborted = false; // aborted="true"

    friend bool operator==(const RegisteredMachine &a, const RegisteredMachine &b)
    {
        return a.record == b.record && a.accessible == b.accessible && a.reason == b.reason
            && a.saved == b.saved && a.aborted == b.aborted;
    }
};

using RegisteredMachines = QList<RegisteredMachine>;

inline MachineRecords recordsOf(const RegisteredMachines &machines)
{
    MachineRecords records;
    records.reserve(machines.size());
    for (const RegisteredMachine &machine : machines)
        records.append(machine.record);
    return records;
}
