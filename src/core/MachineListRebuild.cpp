#include "MachineListRebuild.h"

#include "SettingsKeys.h"
#include "SettingsStore.h"

#include <QHash>
#include <unordered_set>

namespace {

// The same value, not only an equal one: lists and dictionaries are
// compared by their shared data, which stays the same until replaced.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantList:
        return a.toList().isSharedWith(b.toList());
    case QMetaType::QVariantMap:
        return a.toMap().isSharedWith(b.toMap());
    case QMetaType::UnknownType:
        return true;
    default:
        return false;
    }
}

struct RecordHash
{
    size_t operator()(const MachineRecord &record) const
    {
        return qHash(record.name()) ^ (qHash(record.uuid()) << 1);
    }
};

// Moves the options stored under the machine's name to its UUID; all is the
// whole "Machine Options" as stored, and is kept current.
void migrateNameKeyedOptions(SettingsStore &store, const MachineRecord &record, QVariantMap &all)
{
    if (all.contains(record.uuid()) || !all.contains(record.name()))
        return;
    const QVariant legacy = all.value(record.name());
    QVariantMap entry = legacy.typeId() == QMetaType::QVariantMap ? legacy.toMap() : QVariantMap();
    entry.insert(SettingsKeys::MachineName, record.name());
    all.remove(record.name());
    all.insert(record.uuid(), entry);
    store.setAllMachineOptions(all);
    all = store.allMachineOptions();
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

// A renamed machine keeps its options; only the name they carry follows.
void renameInOptions(SettingsStore &store, const MachineRecords &records)
{
    if (records.isEmpty())
        return;
    QVariantMap all = store.allMachineOptions();
    for (const MachineRecord &record : records) {
        const QVariant stored = all.value(record.uuid());
        QVariantMap entry
            = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
        entry.insert(SettingsKeys::MachineName, record.name());
        all.insert(record.uuid(), entry);
    }
    store.setAllMachineOptions(all);
}

} // namespace

MachineListRebuild::Result MachineListRebuild::run(SettingsStore &store,
    const MachineRecords &registered, const std::function<void(const QString &uuid)> &startAtLaunch)
{
    RegisteredMachines machines;
    machines.reserve(registered.size());
    for (const MachineRecord &record : registered)
        machines.append(RegisteredMachine { record });
    return run(store, machines, startAtLaunch);
}

MachineListRebuild::Result MachineListRebuild::run(SettingsStore &store,
    const RegisteredMachines &registered,
    const std::function<void(const QString &uuid)> &startAtLaunch)
{
    bool canonical = false;
    MachineRecords storedOrder
        = recordsFromVariant(store.value(SettingsKeys::Machines), &canonical);
    const MachineRecords wasStored = storedOrder;
    std::unordered_set<MachineRecord, RecordHash> known;
    QList<RegisteredMachine> fresh;
    MachineRecords renamed;
    QHash<QString, RegisteredMachine> byUuid;

    // Index of the stored records so that large menus stay linear.
    QHash<QString, QList<qsizetype>> nameOnlyPositions;
    QHash<QString, qsizetype> uuidPositions;
    std::unordered_set<MachineRecord, RecordHash> stored;
    for (qsizetype i = 0; i < storedOrder.size(); ++i) {
        const MachineRecord &record = storedOrder.at(i);
        if (record.isNameOnly()) {
            nameOnlyPositions[record.name()].append(i);
        } else {
            stored.insert(record);
        }
    }
    // Backwards, so that the first place of a UUID stored twice wins.
    for (qsizetype i = storedOrder.size() - 1; i >= 0; --i) {
        if (!storedOrder.at(i).isNameOnly())
            uuidPositions.insert(storedOrder.at(i).uuid(), i);
    }

    for (const RegisteredMachine &machine : registered) {
        const MachineRecord &record = machine.record;
        if (!machine.accessible) {
            // Its name is unknown: the stored record of its UUID stands in.
            const auto position = uuidPositions.constFind(record.uuid());
            if (position == uuidPositions.constEnd()) {
                fresh.append(machine);
                continue;
            }
            RegisteredMachine kept = machine;
            kept.record = storedOrder.at(*position);
            known.insert(kept.record);
            byUuid.insert(record.uuid(), kept);
            continue;
        }
        byUuid.insert(record.uuid(), machine);
        if (stored.count(record)) {
            known.insert(record);
            continue;
        }
        const auto position = uuidPositions.constFind(record.uuid());
        if (position != uuidPositions.constEnd()) {
            // Renamed in VirtualBox: same UUID, same place, same options.
            storedOrder[*position] = record;
            stored.insert(record);
            known.insert(record);
            renamed.append(record);
            continue;
        }
        auto positions = nameOnlyPositions.find(record.name());
        if (positions != nameOnlyPositions.end() && !positions->isEmpty()) {
            // The first legacy record of that name becomes this machine.
            storedOrder[positions->takeFirst()] = record;
            stored.insert(record);
            known.insert(record);
            continue;
        }
        fresh.append(machine);
    }
    renameInOptions(store, renamed);

    Result result;
    // Read once: a read per machine made long menus quadratic.
    QVariantMap allOptions = store.allMachineOptions();
    for (const MachineRecord &record : std::as_const(storedOrder)) {
        // erase(): a record stored twice is listed once.
        if (record.isNameOnly() || !known.erase(record))
            continue;
        migrateNameKeyedOptions(store, record, allOptions);
        const QVariant stored = allOptions.value(record.uuid());
        const QVariantMap options
            = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
        // A machine VirtualBox cannot read cannot be started.
        if (startAtLaunch && byUuid.value(record.uuid()).accessible
            && SettingsStore::readBool(
                options.value(SettingsKeys::asString<SettingsKeys::StartAtLaunch>())))
            startAtLaunch(record.uuid());
        if (!SettingsStore::readBool(
                options.value(SettingsKeys::asString<SettingsKeys::HideFromMenu>())))
            result.shown.append(record);
        result.newOrder.append(record);
    }

    // New machines are never hidden or started: their options were just reset.
    MachineRecords freshRecords;
    freshRecords.reserve(fresh.size());
    for (const RegisteredMachine &machine : std::as_const(fresh)) {
        freshRecords.append(machine.record);
        byUuid.insert(machine.record.uuid(), machine);
    }
    resetOptionsOfNewMachines(store, freshRecords);
    result.shown.append(freshRecords);
    result.newOrder.append(freshRecords);
    result.machines = std::move(byUuid);
    result.orderChanged = !canonical || result.newOrder != wasStored;
    return result;
}

MachineListRebuild::Result MachineListRebuild::rerun(SettingsStore &store,
    const RegisteredMachines &registered,
    const std::function<void(const QString &uuid)> &startAtLaunch)
{
    QVariant order = store.value(SettingsKeys::Machines);
    QVariant options = store.value(SettingsKeys::MachineOptions);
    m_remembered = !startAtLaunch && m_last && sameValue(order, m_last->order)
        && sameValue(options, m_last->options) && registered == m_last->registered;
    if (m_remembered)
        return m_last->result;
    m_last.reset();
    Result result = run(store, registered, startAtLaunch);
    if (sameValue(store.value(SettingsKeys::Machines), order)
        && sameValue(store.value(SettingsKeys::MachineOptions), options))
        m_last = Last { registered, std::move(order), std::move(options), result };
    return result;
}
