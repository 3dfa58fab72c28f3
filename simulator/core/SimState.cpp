/*
 * Holds the machines that are on, keyed by lowercase UUID, and a counter of answers, and moves
 * both between memory and state.json. A change is a load(), some setters and a save(); nothing
 * reaches the disk before save(). Neither load() nor save() takes the lock that lockPath() names,
 * so holding it across the whole sequence is up to the caller.
 */
#include "SimState.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
// Off has no name: load() and setMachine() keep machines that are off out of the table, so save()
// never passes one.
QString powerName(SimState::Power power)
{
    return power == SimState::Power::Paused ? QStringLiteral("paused") : QStringLiteral("running");
}

SimState::Power powerFromName(const QString &name)
{
    if (name == QLatin1String("running"))
        return SimState::Power::Running;
    if (name == QLatin1String("paused"))
        return SimState::Power::Paused;
    // A missing or unknown word counts as off, which makes load() drop the entry.
    return SimState::Power::Off;
}
} // namespace

SimState::SimState(const QString &dir)
    : m_dir(dir)
{
}

QString SimState::defaultDir()
{
    const QString fromEnv = qEnvironmentVariable("OSTREL_SIM_STATE");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir::homePath() + QStringLiteral("/.ostrel-sim");
}

QString SimState::lockPath() const
{
    return m_dir + QStringLiteral("/state.lock");
}
QString SimState::windowsLogPath() const
{
    return m_dir + QStringLiteral("/windows.log");
}

void SimState::load()
{
    // Cleared before the file is opened, so a missing file means that no machine is on rather than
    // leaving older values.
    m_machines.clear();
    m_alreadyPausedAnswers = 0;
    QFile file(m_dir + QStringLiteral("/state.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject machines = root.value(QStringLiteral("machines")).toObject();
    for (auto it = machines.begin(); it != machines.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        Machine machine;
        machine.power = powerFromName(entry.value(QStringLiteral("state")).toString());
        machine.windowPid = entry.value(QStringLiteral("pid")).toInteger();
        if (machine.power != Power::Off)
            m_machines.insert(it.key(), machine);
    }
    m_alreadyPausedAnswers = root.value(QStringLiteral("alreadyPausedAnswers")).toInt();
}

bool SimState::save() const
{
    QJsonObject machines;
    for (auto it = m_machines.begin(); it != m_machines.end(); ++it) {
        machines.insert(it.key(),
            QJsonObject { { QStringLiteral("state"), powerName(it.value().power) },
                { QStringLiteral("pid"), it.value().windowPid } });
    }
    const QJsonObject root { { QStringLiteral("machines"), machines },
        { QStringLiteral("alreadyPausedAnswers"), m_alreadyPausedAnswers } };
    // QSaveFile does not create folders, and on a first run there may be none.
    QDir().mkpath(m_dir);
    QSaveFile file(m_dir + QStringLiteral("/state.json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(root).toJson());
    // commit() also fails when the write before it failed, so this one result covers both.
    return file.commit();
}

SimState::Machine SimState::machine(const QString &uuid) const
{
    // An unknown UUID gives a default Machine: off, with window pid 0.
    return m_machines.value(uuid.toLower());
}

void SimState::setMachine(const QString &uuid, const Machine &machine)
{
    if (machine.power == Power::Off)
        m_machines.remove(uuid.toLower());
    else
        m_machines.insert(uuid.toLower(), machine);
}
