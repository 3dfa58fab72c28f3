#pragma once

#include <QHash>
#include <QString>

// What the simulated VirtualBox remembers between calls: which machines run
// or are paused, and the pid of each machine's window process. Kept as one
// JSON file in the state folder, replaced atomically on save so that readers
// without the lock never see half a file.
class SimState
{
public:
    enum class Power { Off, Running, Paused };
    struct Machine
    {
        Power power = Power::Off;
        qint64 windowPid = 0;
    };

    explicit SimState(const QString &dir);

    // OSTREL_SIM_STATE, else $HOME/.ostrel-sim.
    static QString defaultDir();

    QString dir() const { return m_dir; }
    QString lockPath() const;
    QString windowsLogPath() const;

    void load();
    bool save() const;

    Machine machine(const QString &uuid) const;
    void setMachine(const QString &uuid, const Machine &machine);
    bool isOn(const QString &uuid) const { return machine(uuid).power != Power::Off; }

    int alreadyPausedAnswers() const { return m_alreadyPausedAnswers; }
    void setAlreadyPausedAnswers(int count) { m_alreadyPausedAnswers = count; }

private:
    QString m_dir;
    QHash<QString, Machine> m_machines;
    int m_alreadyPausedAnswers = 0;
};
