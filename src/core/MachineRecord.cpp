#include "MachineRecord.h"

#include "SettingsKeys.h"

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
    map.insert(SettingsKeys::RecordName, m_name);
    if (!m_nameOnly)
        map.insert(SettingsKeys::RecordUuid, m_uuid);
    return map;
}

std::optional<MachineRecord> MachineRecord::fromVariant(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant name = map.value(SettingsKeys::RecordName);
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    const auto uuid = map.constFind(SettingsKeys::RecordUuid);
    if (uuid == map.constEnd())
        return nameOnly(name.toString());
    if (uuid->typeId() != QMetaType::QString)
        return std::nullopt;
    return MachineRecord(name.toString(), uuid->toString());
}

QVariantList recordsToVariant(const MachineRecords &records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const MachineRecord &record : records)
        list.append(record.toVariant());
    return list;
}

MachineRecords recordsFromVariant(const QVariant &value)
{
    MachineRecords records;
    if (value.typeId() != QMetaType::QVariantList)
        return records;
    const QVariantList list = value.toList();
    for (const QVariant &element : list) {
        if (auto record = MachineRecord::fromVariant(element))
            records.append(*record);
    }
    return records;
}
