#include "MachineListRebuild.h"

#include "SettingsKeys.h"
#include "SettingsStore.h"

#include <QHash>
#include <unordered_set>

namespace {

struct RecordHash
{
    size_t operator()(const MachineRecord &record) const
    {
        return qHash(record.name()) ^ (qHash(record.uuid()) << 1);
    }
};

// Moves the options stored under the machine's name to its UUID.
void migrateNameKeyedOptions(SettingsStore &store, const MachineRecord &record)
{
    QVariantMap all = store.allMachineOptions();
    if (all.contains(record.uuid()) || !all.contains(record.name()))
        return;
    const QVariant legacy = all.value(record.name());
    QVariantMap entry = legacy.typeId() == QMetaType::QVariantMap ? legacy.toMap() : QVariantMap();
    entry.insert(SettingsKeys::MachineName, record.name());
    all.remove(record.name());
    all.insert(record.uuid(), entry);
    store.setAllMachineOptions(all);
}

// One copy and one write for all of them: a copy per machine made the first
// rebuild of a long list quadratic.
void resetOptionsOfNewMachines(SettingsStore &store, const MachineRecords &records)
{
    if (records.isEmpty())
        return;
    QVariantMap all = store.allMachineOptions();
    for (const MachineRecord &record : records) {
        QVariantMap entry;
        entry.insert(SettingsKeys::MachineName, record.name());
        all.insert(record.uuid(), entry);
    }
    store.setAllMachineOptions(all);
}

} // namespace

MachineListRebuild::Result MachineListRebuild::run(SettingsStore &store,
    const MachineRecords &registered, const std::function<void(const QString &uuid)> &startAtLaunch)
{
    MachineRecords storedOrder = store.machineOrder();
    std::unordered_set<MachineRecord, RecordHash> known;
    MachineRecords fresh;

    // Index of the stored records so that large menus stay linear.
    QHash<QString, QList<qsizetype>> nameOnlyPositions;
    std::unordered_set<MachineRecord, RecordHash> stored;
    for (qsizetype i = 0; i < storedOrder.size(); ++i) {
        const MachineRecord &record = storedOrder.at(i);
        if (record.isNameOnly())
            nameOnlyPositions[record.name()].append(i);
        else
            stored.insert(record);
    }

    for (const MachineRecord &machine : registered) {
        if (stored.count(machine)) {
            known.insert(machine);
            continue;
        }
        auto positions = nameOnlyPositions.find(machine.name());
        if (positions != nameOnlyPositions.end() && !positions->isEmpty()) {
            // The first legacy record of that name becomes this machine.
            storedOrder[positions->takeFirst()] = machine;
            stored.insert(machine);
            known.insert(machine);
            continue;
        }
        fresh.append(machine);
    }

    Result result;
    for (const MachineRecord &record : std::as_const(storedOrder)) {
        // erase(): a record stored twice is listed once.
        if (record.isNameOnly() || !known.erase(record))
            continue;
        migrateNameKeyedOptions(store, record);
        const QVariantMap options = store.machineOptions(record.uuid());
        if (startAtLaunch && SettingsStore::readBool(options.value(SettingsKeys::StartAtLaunch)))
            startAtLaunch(record.uuid());
        if (!SettingsStore::readBool(options.value(SettingsKeys::HideFromMenu)))
            result.shown.append(record);
        result.newOrder.append(record);
    }

    // New machines are never hidden or started: their options were just reset.
    resetOptionsOfNewMachines(store, fresh);
    result.shown.append(fresh);
    result.newOrder.append(fresh);
    return result;
}
