#pragma once

#include "MachineRecord.h"
#include "SettingsBackend.h"
#include "SettingsProblem.h"

#include <QAnyStringView>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QObject;

// Ostrel's settings: a typed front that applies the reading rules everywhere
// (absent or wrongly typed values read as absent, booleans and integers read
// as each other) and changes nested values only by copying the whole value
// and writing it back. Each call is safe from any thread; a sequence of
// calls (read, then write) is not one step, so two threads changing the
// same value may lose one change.
//
// The values live in memory; a change is saved soon after from the event
// loop of the thread that made the store, and at sync() and destruction.
// A save takes turns with other writers (other Ostrels, scripts) through the
// backend's lock, reads the stored copy again and puts only this store's
// changes on top: whole keys, and single options of single machines. Problems (an unusable file
// moved aside, a failed save, once per run) are kept and handed to the problem handler.
class SettingsStore
{
public:
    explicit SettingsStore(std::unique_ptr<SettingsBackend> backend);
    ~SettingsStore();

    // The JSON store at $XDG_CONFIG_HOME/ostrel/ostrel.json (the platform
    // layer picks the user defaults instead on macOS).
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

    // Every problem met since the store opened, oldest first.
    QList<SettingsProblem> problems() const;
    using ProblemHandler = std::function<void(const SettingsProblem &)>;
    // Called at once for the problems met so far, then for each new one, on
    // the thread that met it and outside the store's lock. An empty handler
    // unhooks; it returns once no call is under way.
    void setProblemHandler(ProblemHandler handler);

    // The reading rules on a bare value.
    static bool readBool(const QVariant &value);
    static int readInt(const QVariant &value);

private:
    void changed(const QString &key);
    bool saveLocked();
    // Reads the stored copy and puts this store's changes on top of it.
    void takeInStored();
    void saveSoon();
    void deliverProblems();
    void addProblem(const SettingsProblem &problem);

    mutable QMutex m_mutex;
    std::unique_ptr<SettingsBackend> m_backend;
    QVariantMap m_values;
    QSet<QString> m_changed; // set or removed since the last save
    // Single machine options set since the last save: UUID -> option keys.
    QHash<QString, QSet<QString>> m_changedOptions;
    QList<SettingsProblem> m_problems;
    bool m_saveFailureReported = false;
    bool m_storedUnusable = false; // the last read found no usable file
    bool m_saveScheduled = false;
    // Receives the deferred saves in the thread that made the store.
    std::unique_ptr<QObject> m_saver;

    // Taken before m_mutex, never after.
    QMutex m_handlerMutex;
    ProblemHandler m_handler;
    qsizetype m_delivered = 0;
};
