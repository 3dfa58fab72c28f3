/*
 * Converts machine records to and from the QVariant shapes the settings hold. Both readers go
 * through recordOf(), which also tells whether a map has exactly the shape toVariant() writes.
 * recordsFromVariant() combines that answer over a whole list, so a caller can tell an exact read
 * from one that dropped something.
 */
#include "MachineRecord.h"

#include "SettingsKeys.h"

namespace {

// canonical: the map holds nothing but the record, as toVariant() writes it.
std::optional<MachineRecord> recordOf(const QVariant &value, bool &canonical)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const auto name = map.constFind(SettingsKeys::asString<SettingsKeys::RecordName>());
    if (name == map.constEnd() || name->typeId() != QMetaType::QString)
        return std::nullopt;
    const auto uuid = map.constFind(SettingsKeys::asString<SettingsKeys::RecordUuid>());
    if (uuid == map.constEnd()) {
        // Extra keys are ignored but noticed: a map with the name and one unknown key still gives
        // a record, with canonical false because its size is 2.
        canonical = map.size() == 1;
        return MachineRecord::nameOnly(name->toString());
    }
    // A UUID of another type rejects the entry; it does not fall back to a name-only record.
    if (uuid->typeId() != QMetaType::QString)
        return std::nullopt;
    canonical = map.size() == 2;
    return MachineRecord(name->toString(), uuid->toString());
}

} // namespace

MachineRecord::MachineRecord(QString name, QString uuid)
    : m_name(std::move(name))
    , m_uuid(std::move(uuid))
{
}

MachineRecord MachineRecord::nameOnly(QString name)
{
    MachineRecord record;
    record.m_name = std::move(name);
    record.m_nameOnly = true;
    return record;
}

QVariantMap MachineRecord::toVariant() const
{
    QVariantMap map;
    map.insert(SettingsKeys::asString<SettingsKeys::RecordName>(), m_name);
    // Tests the flag, not an empty UUID, so a full record with an empty UUID reads back equal.
    if (!m_nameOnly)
        map.insert(SettingsKeys::asString<SettingsKeys::RecordUuid>(), m_uuid);
    return map;
}

std::optional<MachineRecord> MachineRecord::fromVariant(const QVariant &value)
{
    bool canonical = false;
    return recordOf(value, canonical);
}

QVariantList recordsToVariant(const MachineRecords &records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const MachineRecord &record : records)
        list.append(record.toVariant());
    return list;
}

MachineRecords recordsFromVariant(const QVariant &value, bool *canonical)
{
    MachineRecords records;
    if (canonical)
        *canonical = value.typeId() == QMetaType::QVariantList;
    if (value.typeId() != QMetaType::QVariantList)
        return records;
    const QVariantList list = value.toList();
    records.reserve(list.size());
    for (const QVariant &element : list) {
        bool plain = false;
        if (auto record = recordOf(element, plain))
            records.append(std::move(*record));
        // A rejected element leaves plain false, so one stray entry spoils the whole list's
        // answer.
        if (canonical)
            *canonical = *canonical && plain;
    }
    return records;
}
