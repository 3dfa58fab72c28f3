/*
 * Steers the simulator through files in one state folder: a config file, a log of calls, the
 * machines' state and a log of windows. The constructor points OSTREL_SIM_STATE at that folder and
 * the destructor puts the old value back. Changes to machines go through changeState(), which
 * holds the folder's lock; queries load the state afresh each time and take no lock.
 */
#include "SimControl.h"

#include "CallLog.h"
#include "SimConfig.h"
#include "SimState.h"
#include "StandInProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>
#include <csignal>

// qgetenv() gives an empty array for an unset and for an empty variable, so m_hadStateEnv keeps
// the two apart for the destructor. Both are read before the body overwrites the variable.
SimControl::SimControl(const QString &stateDir)
    : m_stateDir(stateDir)
    , m_oldStateEnv(qgetenv("OSTREL_SIM_STATE"))
    , m_hadStateEnv(qEnvironmentVariableIsSet("OSTREL_SIM_STATE"))
{
    QDir().mkpath(m_stateDir);
    qputenv("OSTREL_SIM_STATE", m_stateDir.toUtf8());
}

SimControl::~SimControl()
{
    killAll();
    if (m_hadStateEnv)
        qputenv("OSTREL_SIM_STATE", m_oldStateEnv);
    else
        qunsetenv("OSTREL_SIM_STATE");
}

QString SimControl::simDir()
{
    return QStringLiteral(OSTREL_SIM_DIR);
}
QString SimControl::toolPath()
{
    return simDir() + QStringLiteral("/VBoxManage");
}
QString SimControl::windowToolPath()
{
    return simDir() + QStringLiteral("/VirtualBoxVM");
}

void SimControl::setConfig(const QJsonObject &config)
{
    // QSaveFile replaces the old file only on commit(), so a reader finds either the old config or
    // the new one, never half of it.
    QSaveFile file(SimConfig::path(m_stateDir));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(config).toJson());
        file.commit();
    }
}

QList<SimControl::Call> SimControl::calls() const
{
    QList<Call> result;
    QFile file(CallLog::path(m_stateDir));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // The log ends in a newline, so the last piece is empty; it parses to an empty object, as
        // does a broken line, and is skipped.
        if (entry.isEmpty())
            continue;
        Call call;
        for (const QJsonValue &arg : entry.value(QStringLiteral("args")).toArray())
            call.args.append(arg.toString());
        // Tells an LC_ALL set to an empty string (lcAllSet true) from one that was not set
        // (lcAllSet false); lcAll is empty in both cases.
        const QJsonValue lcAll = entry.value(QStringLiteral("LC_ALL"));
        call.lcAllSet = lcAll.isString();
        call.lcAll = lcAll.toString();
        call.time = entry.value(QStringLiteral("time")).toInteger();
        result.append(call);
    }
    return result;
}

void SimControl::clearCalls()
{
    QFile::remove(CallLog::path(m_stateDir));
}

template <typename Change> void SimControl::changeState(Change change)
{
    SimState state(m_stateDir);
    QLockFile lock(state.lockPath());
    if (!lock.tryLock(10000))
        qFatal("SimControl: the simulator state folder stays locked");
    // Loaded only once the lock is held: a state read earlier could be stale, and save() would
    // then undo another holder's change. The lock lasts until the function returns, past save().
    state.load();
    change(state);
    state.save();
}

void SimControl::setRunning(const QString &uuid, bool running)
{
    qint64 pidToEnd = 0;
    changeState([&](SimState &state) {
        // Turning on changes only a machine that is Off, so a paused one stays paused. Turning off
        // resets the whole entry, so the window's pid is saved first; the process is ended after
        // the lock is released.
        SimState::Machine machine = state.machine(uuid);
        if (running && machine.power == SimState::Power::Off)
            machine.power = SimState::Power::Running;
        if (!running) {
            pidToEnd = machine.windowPid;
            machine = SimState::Machine {};
        }
        state.setMachine(uuid, machine);
    });
    StandInProcess::terminate(pidToEnd);
}

void SimControl::setPaused(const QString &uuid, bool paused)
{
    changeState([&](SimState &state) {
        SimState::Machine machine = state.machine(uuid);
        // The former power is not looked at: false gives Running even for a machine that was Off.
        // The rest of the entry, such as windowPid, is kept.
        machine.power = paused ? SimState::Power::Paused : SimState::Power::Running;
        state.setMachine(uuid, machine);
    });
}

bool SimControl::isRunning(const QString &uuid) const
{
    SimState state(m_stateDir);
    state.load();
    return state.isOn(uuid);
}

bool SimControl::isPaused(const QString &uuid) const
{
    SimState state(m_stateDir);
    state.load();
    return state.machine(uuid).power == SimState::Power::Paused;
}

qint64 SimControl::windowPid(const QString &uuid) const
{
    SimState state(m_stateDir);
    state.load();
    return state.machine(uuid).windowPid;
}

bool SimControl::windowAlive(qint64 pid)
{
    return StandInProcess::isAlive(pid);
}

void SimControl::killAll()
{
    QList<qint64> pids;
    QFile log(SimState(m_stateDir).windowsLogPath());
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : log.readAll().split('\n')) {
            const qint64 pid = line.split(' ').value(0).toLongLong();
            if (StandInProcess::terminate(pid))
                pids.append(pid);
        }
    }
    // One deadline serves all windows, asked to end above in one go. If three hang, the first uses
    // up the 3 s and the other two are killed without a further wait.
    const QDeadlineTimer deadline(3000);
    for (const qint64 pid : pids) {
        while (StandInProcess::isAlive(pid) && !deadline.hasExpired())
            QThread::msleep(10);
        if (StandInProcess::isAlive(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

QProcessEnvironment SimControl::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set from m_stateDir, not left to the inherited value: with two SimControls alive, the
    // process variable names the folder of the one made last.
    environment.insert(QStringLiteral("OSTREL_SIM_STATE"), m_stateDir);
    return environment;
}

bool SimControl::realToolInstalled()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/VBoxManage"));
}
