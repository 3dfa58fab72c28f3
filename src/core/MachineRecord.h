#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

// One machine as the menu order stores it: its name and its UUID without
// braces. Records are compared by value. A legacy record carries only a name.
class MachineRecord
{
public:
    MachineRecord() = default;
    MachineRecord(QString name, QString uuid);
    static MachineRecord nameOnly(QString name);

    const QString &name() const { return m_name; }
    const QString &uuid() const { return m_uuid; }
    bool isNameOnly() const { return m_nameOnly; }

    // {"Name": …, "UUID": …}, or {"Name": …} for a legacy record.
    QVariantMap toVariant() const;
    // A dictionary with a string "Name" (and a string "UUID" for a full
    // record); anything else is not a record.
    static std::optional<MachineRecord> fromVariant(const QVariant &value);

    friend bool operator==(const MachineRecord &a, const MachineRecord &b)
    {
        return a.m_nameOnly == b.m_nameOnly && a.m_name == b.m_name && a.m_uuid == b.m_uuid;
    }
    friend bool operator!=(const MachineRecord &a, const MachineRecord &b) { return !(a == b); }

private:
    QString m_name;
    QString m_uuid;
    bool m_nameOnly = false;
};

using MachineRecords = QList<MachineRecord>;

QVariantList recordsToVariant(const MachineRecords &records);
// Elements that are not records are left out. canonical, when given, tells
// whether the value is exactly what recordsToVariant() makes of the result.
MachineRecords recordsFromVariant(const QVariant &value, bool *canonical = nullptr);

Q_DECLARE_METATYPE(MachineRecord)
