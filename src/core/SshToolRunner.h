#pragma once

#include "HostReach.h"
#include "ProcessLauncher.h"
#include "RemoteHost.h"
#include "SshCommand.h"
#include "ToolRunner.h"

#include <QCoreApplication>
#include <QMutex>
#include <QProcessEnvironment>
#include <atomic>

// A ToolRunner that runs VBoxManage on another host through ssh. Every run is
// an argument list with fixed verbs and checked UUIDs only; what ssh said of
// the host is kept for the menu ("not reachable: …"). Safe on any thread.
class SshToolRunner : public ToolRunner
{
    Q_DECLARE_TR_FUNCTIONS(SshToolRunner)

public:
    SshToolRunner(RemoteHost host, ProcessLauncher &launcher, SshCommand::Connection connection,
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    ToolOutput run(const QStringList &arguments) override;
    // failed / timedOut / toolMissing / abandoned as the local runner sets
    // them; standardError is ssh's reason when the host was not reached.
    Outcome runForOutcome(const QStringList &arguments) override;
    // No run starts any more; the launcher ends those under way.
    void abandon() override;

    const RemoteHost &host() const { return m_host; }
    const SshCommand::Connection &connection() const { return m_connection; }
    // What the last ended run said of the host.
    HostReach lastReach() const;
    // Lists and details: a host that takes longer is as good as gone.
    // Starts and stops: as long as VirtualBox may take, plus the round trip.
    static ProcessLauncher::Limits limitsFor(const QStringList &arguments);

private:
    Outcome runOnce(const QStringList &arguments);
    void setReach(const HostReach &reach);

    RemoteHost m_host;
    ProcessLauncher &m_launcher;
    SshCommand::Connection m_connection;
    QProcessEnvironment m_environment;
    mutable QMutex m_reachLock;
    HostReach m_reach;
    std::atomic<bool> m_abandoned { false };
};
