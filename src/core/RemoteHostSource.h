#pragma once

#include "HostKeys.h"
#include "HostReach.h"
#include "MachineEntryLook.h"
#include "MachineSource.h"
#include "RemoteHost.h"
#include "SshCommand.h"
#include "ToolRunner.h"

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

class ProcessLauncher;
class QTimer;
class SshToolRunner;

// A host whose machines are reached through ssh. It lists them with the
// tool (`list vms`, `list --long runningvms`, and `showvminfo` for a
// running machine's remote-desktop port), on its own workers and under its
// own time limits, so a host that is down or hung delays nothing else. One
// listing runs at a time; asks meanwhile share it.
class RemoteHostSource : public QObject, public MachineSource
{
    Q_OBJECT

public:
    struct Machine
    {
        QString name;
        QString uuid;
        MachineEntryLook::State state = MachineEntryLook::State::Unknown;
        std::optional<int> remoteDesktopPort; // while it runs with one
        // The host was asked for the port during this run of the machine.
        bool remoteDesktopAsked = false;
    };

    RemoteHostSource(RemoteHost host, ProcessLauncher &launcher,
        const SshCommand::Connection &connection, int answerBoundMs, QObject *parent = nullptr);
    // Ends the runs under way and waits for its workers.
    ~RemoteHostSource() override;

    const RemoteHost &host() const { return m_host; }

    ToolRunner &runner() override;
    QString optionsKey(const QString &uuid) const override { return m_host.optionsKey(uuid); }
    QStringList startArguments(const SettingsStore &store, const QString &uuid) const override;
    bool isWindowless(const SettingsStore &, const QString &) const override { return true; }

    // Asks the host for its machines unless a listing runs; done (may be
    // empty) is called once this or the running listing has ended.
    void refresh(std::function<void()> done = {});
    // The machines as the last answer listed them, states included.
    const QList<Machine> &machines() const { return m_machines; }
    const Machine *machine(const QString &uuid) const;
    // The host has answered at least once.
    bool hasAnswered() const { return m_answered; }
    // Why the host is not reachable now; empty while it answers. Plain
    // text, partly ssh's own words.
    QString unreachableReason() const;
    HostReach::Kind reachKind() const { return m_reach.kind; }
    bool isListing() const { return m_listing; }

    // A command for one of its machines, after the commands asked before it.
    void runCommand(
        const QStringList &arguments, std::function<void(const ToolRunner::Outcome &)> done);
    // The host's keys as it offers them now, and the file ssh checks them
    // against: for the user to compare and accept.
    void scanHostKeys(
        std::function<void(const QList<HostKeys::Key> &keys, const QString &knownHosts)> done);
    void acceptHostKeys(const QList<HostKeys::Key> &keys, const QString &knownHosts,
        std::function<void(bool accepted, const QString &error)> done);

    // Work runs or its result is not handed back yet.
    bool isBusy() const { return m_jobs > 0; }

signals:
    // The machines, their states or the host's reach changed.
    void changed();
    void idle();

private:
    struct Listing
    {
        bool abandoned = false;
        bool failed = false;
        HostReach reach;
        QList<Machine> machines;
    };
    // knownPorts: the running machines already asked, with their port (0: none).
    static Listing list(SshToolRunner &runner, const QHash<QString, int> &knownPorts);
    void applyListing(const Listing &listing);

    template <typename Result>
    void post(
        QThreadPool &pool, std::function<Result()> work, std::function<void(const Result &)> done)
    {
        ++m_jobs;
        pool.start([this, work = std::move(work), done = std::move(done)] {
            const Result result = work();
            QMetaObject::invokeMethod(
                this,
                [this, result, done] {
                    --m_jobs;
                    done(result);
                    if (m_jobs == 0)
                        emit idle();
                },
                Qt::QueuedConnection);
        });
    }

    RemoteHost m_host;
    ProcessLauncher &m_launcher;
    SshCommand::Connection m_connection;
    std::unique_ptr<SshToolRunner> m_runner;
    QThreadPool m_listingPool;
    QThreadPool m_commandPool;
    QTimer *m_overdue = nullptr;
    int m_answerBoundMs;
    QList<Machine> m_machines;
    HostReach m_reach;
    bool m_answered = false;
    bool m_listing = false;
    bool m_notAnswering = false;
    QList<std::function<void()>> m_listingWaiters;
    int m_jobs = 0;
};
