#pragma once

#include "MachineRecord.h"

#include <QAnyStringView>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

// Ostrel's settings: a typed front to QSettings that applies the reading
// rules everywhere (absent or wrongly typed values read as absent, booleans
// and integers read as each other) and changes nested values only by copying
// the whole value and writing it back. Safe to use from several threads.
class SettingsStore
{
public:
    explicit SettingsStore(std::unique_ptr<QSettings> settings);
    ~SettingsStore();

    // The user's store: native on macOS, elsewhere
    // $XDG_CONFIG_HOME/ostrel/ostrel.json.
    static std::unique_ptr<SettingsStore> openDefault();
    // A JSON store at the given path.
    static std::unique_ptr<SettingsStore> openJsonFile(const QString &path);
    static QString defaultJsonPath();

    bool contains(QAnyStringView key) const;
    QVariant value(QAnyStringView key) const;
    void setValue(QAnyStringView key, const QVariant &value);
    void remove(QAnyStringView key);

    // Absent or not a boolean/number: false.
    bool boolValue(QAnyStringView key) const;
    // Absent or not a number/boolean: 0.
    int intValue(QAnyStringView key) const;
    // Absent or not a string: the null string.
    QString stringValue(QAnyStringView key) const;
    void setBool(QAnyStringView key, bool value);
    void setInt(QAnyStringView key, int value);
    void setString(QAnyStringView key, const QString &value);

    // "Machines": the elements that are records, in order.
    MachineRecords machineOrder() const;
    void setMachineOrder(const MachineRecords &order);

    // "Machine Options": empty when absent or not a dictionary.
    QVariantMap allMachineOptions() const;
    void setAllMachineOptions(const QVariantMap &options);
    // One machine's options: empty when absent or not a dictionary.
    QVariantMap machineOptions(const QString &uuid) const;
    bool machineBool(const QString &uuid, QAnyStringView key) const;
    int machineInt(const QString &uuid, QAnyStringView key) const;
    QString machineString(const QString &uuid, QAnyStringView key) const;
    // Copies "Machine Options" and the machine's entry, sets the option in
    // the copy and writes the whole dictionary back.
    void setMachineOption(const QString &uuid, QAnyStringView key, const QVariant &value);

    // Writes pending changes; false when the file could not be written.
    bool sync();
    QString fileName() const;

    // The reading rules on a bare value.
    static bool readBool(const QVariant &value);
    static int readInt(const QVariant &value);

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
