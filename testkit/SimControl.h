#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A test's handle on the VirtualBox simulator. While it lives,
// OSTREL_SIM_STATE points at its state folder, so every VBoxManage stand-in
// started from the test (by Ostrel or directly) shares that state. Ends
// every stand-in window when it goes.
class SimControl
{
public:
    struct Call
    {
        QStringList args;
        QString lcAll;
        bool lcAllSet = false;
        qint64 time = 0; // ms since the epoch
    };

    explicit SimControl(const QString &stateDir);
    ~SimControl();
    SimControl(const SimControl &) = delete;
    SimControl &operator=(const SimControl &) = delete;

    static QString simDir(); // the folder to use as VMAppLocation
    // Ostrel always tries /usr/bin/VBoxManage first: where it exists, a test
    // that runs the whole program would drive the real VirtualBox.
    static bool realToolInstalled();
    static constexpr const char *realToolSkipReason
        = "VirtualBox is installed here; the whole program would run the real VBoxManage";
    static QString toolPath(); // <simDir>/VBoxManage
    static QString windowToolPath(); // <simDir>/VirtualBoxVM
    QString stateDir() const { return m_stateDir; }

    // Switches for <state>/config.json (failStart, alreadyPausedAnswer, ...).
    void setConfig(const QJsonObject &config);

    QList<Call> calls() const;
    void clearCalls();

    void setRunning(const QString &uuid, bool running);
    void setPaused(const QString &uuid, bool paused);
    bool isRunning(const QString &uuid) const; // running or paused
    bool isPaused(const QString &uuid) const;
    qint64 windowPid(const QString &uuid) const; // 0 if none

    // A live stand-in window process (zombies count as ended).
    static bool windowAlive(qint64 pid);
    void killAll();

    // The process environment plus OSTREL_SIM_STATE.
    QProcessEnvironment environment() const;

private:
    template <typename Change> void changeState(Change change);

    QString m_stateDir;
    QByteArray m_oldStateEnv;
    bool m_hadStateEnv = false;
};
