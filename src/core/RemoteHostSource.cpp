/*
 * Lists one remote host's machines and runs commands there on two single-thread pools, so that the
 * object's own thread never waits for ssh until it is destroyed. A listing goes from refresh(),
 * which copies what the worker needs, through list(), which touches no member, to applyListing(),
 * which stores the answer, emits changed() if something differs and then calls the waiters.
 * Commands, key scans and key acceptance take the other pool. post() brings each result back
 * through the event loop, so the machines, the reach and the flags need no lock.
 */
#include "RemoteHostSource.h"

#include "MachineCommands.h"
#include "RegisteredMachine.h"
#include "RemoteListing.h"
#include "RunningMachines.h"
#include "SshToolRunner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

RemoteHostSource::RemoteHostSource(RemoteHost host, ProcessLauncher &launcher,
    const SshCommand::Connection &connection, int answerBoundMs, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_launcher(launcher)
    , m_connection(connection)
    , m_runner(std::make_unique<SshToolRunner>(m_host, launcher, connection))
    , m_answerBoundMs(answerBoundMs)
{
    // One thread per pool runs its jobs in the order they were posted. With two pools, a command
    // need not queue behind a listing that still waits for the host.
    m_listingPool.setMaxThreadCount(1);
    m_commandPool.setMaxThreadCount(1);
    m_overdue = new QTimer(this);
    m_overdue->setSingleShot(true);
    m_overdue->setInterval(answerBoundMs);
    // The overdue timer ends nothing: the listing goes on, and the flag only changes what
    // unreachableReason() says. A late answer still counts, and applyListing() then clears the
    // flag.
    connect(m_overdue, &QTimer::timeout, this, [this] {
        if (!m_listing)
            return;
        m_notAnswering = true;
        emit changed();
    });
}

RemoteHostSource::~RemoteHostSource()
{
    // A hung host must not hold up quitting.
    m_runner->abandon();
    // The jobs hold bare pointers to the runner and to this object, so both pools must be empty
    // before any member goes. Results already queued for this object are dropped by Qt along with
    // it, so their callbacks are not called.
    m_listingPool.waitForDone();
    m_commandPool.waitForDone();
    // The shared connection ends with us, not a minute later; nothing waits
    // for it.
    const QStringList exit = SshCommand::exitArguments(m_host, m_connection);
    if (!exit.isEmpty())
        QProcess::startDetached(m_connection.sshProgram, exit);
}

ToolRunner &RemoteHostSource::runner()
{
    return *m_runner;
}

QStringList RemoteHostSource::startArguments(const SettingsStore &store, const QString &uuid) const
{
    return StartCommand::remoteStartArguments(store, optionsKey(uuid), uuid);
}

const RemoteHostSource::Machine *RemoteHostSource::machine(const QString &uuid) const
{
    // The pointer leads into m_machines, which the next successful listing replaces: use it at
    // once and don't keep it across a return to the event loop.
    for (const Machine &machine : m_machines) {
        if (machine.uuid.compare(uuid, Qt::CaseInsensitive) == 0)
            return &machine;
    }
    return nullptr;
}

QString RemoteHostSource::unreachableReason() const
{
    // An overdue listing comes first, because m_reach still describes the listing that ended
    // before it. The division drops fractions: a bound of 1500 ms reads as 1 second.
    if (m_notAnswering)
        return tr("no answer within %1 seconds").arg(m_answerBoundMs / 1000);
    switch (m_reach.kind) {
    case HostReach::Kind::Reached:
        return QString();
    case HostReach::Kind::NotAnswering:
        return tr("no answer within its time limit");
    case HostReach::Kind::ToolMissing:
        return tr("%1 was not found there").arg(m_host.toolOrDefault());
    case HostReach::Kind::HostKeyUnknown:
        return tr("its host key is not known yet");
    case HostReach::Kind::HostKeyChanged:
        return tr("its host key has changed; it may not be the host you added");
    case HostReach::Kind::Unreachable:
        break;
    }
    // For Unreachable the reason may also be the tool's own last error line, which list() puts
    // there.
    return m_reach.reason.isEmpty() ? tr("ssh could not reach it") : m_reach.reason;
}

void RemoteHostSource::refresh(std::function<void()> done)
{
    // The waiter is stored before the check below, so a call made during a listing is answered by
    // that listing, even though it began before the call.
    if (done)
        m_listingWaiters.append(std::move(done));
    if (m_listing)
        return;
    m_listing = true;
    m_overdue->start();
    // A running machine's port does not change while it runs: asked once.
    QHash<QString, int> knownPorts;
    // The value 0 records "asked, but no port", while a machine not asked yet is left out, so that
    // list() asks for it. Machines that are off are listed as not asked; a port is therefore
    // forgotten once a listing sees its machine off, and the next run is asked afresh.
    for (const Machine &machine : std::as_const(m_machines)) {
        if (machine.remoteDesktopAsked)
            knownPorts.insert(machine.uuid, machine.remoteDesktopPort.value_or(0));
    }
    SshToolRunner *runner = m_runner.get();
    post<Listing>(
        m_listingPool, [runner, knownPorts] { return list(*runner, knownPorts); },
        [this](const Listing &listing) { applyListing(listing); });
}

RemoteHostSource::Listing RemoteHostSource::list(
    SshToolRunner &runner, const QHash<QString, int> &knownPorts)
{
    Listing listing;
    // Takes in the end of one tool run and tells whether the listing must stop there. Output that
    // is absent counts as a failure even if the run itself reported none.
    const auto ended = [&](const ToolRunner::Outcome &outcome) {
        listing.reach = runner.lastReach();
        listing.abandoned = outcome.abandoned;
        listing.failed = outcome.failed || outcome.timedOut || outcome.toolMissing
            || !outcome.output.has_value();
        if (listing.failed && listing.reach.kind == HostReach::Kind::Reached) {
            // The host answered, but its tool refused: say what it said.
            listing.reach.kind = HostReach::Kind::Unreachable;
            // Trimmed first, because a closing newline would make the last section empty: "a\nb\n"
            // gives "b".
            listing.reach.reason = outcome.standardError.trimmed().section(QLatin1Char('\n'), -1);
        }
        return listing.abandoned || listing.failed;
    };
    const ToolRunner::Outcome vms
        = runner.runForOutcome({ QStringLiteral("list"), QStringLiteral("vms") });
    if (ended(vms))
        return listing;
    const QList<RemoteListing::Machine> listed = RemoteListing::parseVms(*vms.output);
    const RunningMachines::Listing running = RunningMachines::runningMachines(runner);
    if (running.outcome != RunningMachines::Listing::Outcome::Answered) {
        // The failure is put into the form of a tool run so that ended() treats both list commands
        // alike. An abandoned run is marked failed as well, which does no harm since
        // applyListing() looks at abandoned first.
        ToolRunner::Outcome outcome;
        outcome.failed = true;
        outcome.timedOut = running.timedOut;
        outcome.abandoned = running.outcome == RunningMachines::Listing::Outcome::Abandoned;
        outcome.standardError = running.reason;
        ended(outcome);
        return listing;
    }
    for (const RemoteListing::Machine &found : listed) {
        Machine machine;
        machine.name = found.name;
        machine.uuid = found.uuid;
        const RegisteredMachine registered { MachineRecord(found.name, found.uuid) };
        machine.state = MachineEntryLook::stateOf(registered, running.text);
        // Only a machine that is on can cost a further call to the host, and only when its port is
        // not among the known ones.
        if (MachineEntryLook::isOn(machine.state)) {
            const auto port = knownPorts.constFind(found.uuid);
            if (port != knownPorts.constEnd()) {
                machine.remoteDesktopAsked = true;
                if (*port > 0)
                    machine.remoteDesktopPort = *port;
            } else {
                // Only the UUID, checked as one, goes to the host.
                const ToolRunner::Outcome info
                    = runner.runForOutcome({ QStringLiteral("showvminfo"), found.uuid,
                        QStringLiteral("--machinereadable") });
                // When this call fails, the machine stays in the list as not asked, so the next
                // listing tries again instead of remembering a missing port.
                if (!info.failed && info.output) {
                    machine.remoteDesktopAsked = true;
                    machine.remoteDesktopPort = RemoteListing::remoteDesktopPort(*info.output);
                }
            }
        }
        listing.machines.append(machine);
    }
    listing.reach = runner.lastReach();
    return listing;
}

void RemoteHostSource::applyListing(const Listing &listing)
{
    // Cleared before anything is emitted or called, so that a slot or waiter may start the next
    // listing from there.
    m_listing = false;
    m_overdue->stop();
    const bool wasNotAnswering = std::exchange(m_notAnswering, false);
    bool changedNow = wasNotAnswering;
    // An abandoned listing says nothing about the host: machines and reach stay as they were, and
    // only a cleared overdue flag can count as a change.
    if (!listing.abandoned) {
        if (!listing.failed) {
            // The first answer and the first one after a failure count as changes even when the
            // machines are the same, since hasAnswered() or unreachableReason() now differs.
            changedNow = changedNow || !m_answered || m_reach.kind != HostReach::Kind::Reached;
            m_answered = true;
            m_reach = HostReach();
            const auto same = [](const Machine &a, const Machine &b) {
                return a.name == b.name && a.uuid == b.uuid && a.state == b.state
                    && a.remoteDesktopPort == b.remoteDesktopPort;
            };
            changedNow = changedNow
                || !std::equal(m_machines.cbegin(), m_machines.cend(), listing.machines.cbegin(),
                    listing.machines.cend(), same);
            m_machines = listing.machines;
        } else {
            // The machines stay as last seen; the line says why they may be
            // out of date.
            changedNow = changedNow || m_reach.kind != listing.reach.kind
                || m_reach.reason != listing.reach.reason;
            m_reach = listing.reach;
        }
    }
    // Taken out before changed() is emitted: a refresh() called from a slot or a waiter then adds
    // to a new list, not to the one being walked below.
    const QList<std::function<void()>> waiters = std::exchange(m_listingWaiters, {});
    if (changedNow)
        emit changed();
    for (const std::function<void()> &waiter : waiters)
        waiter();
}

void RemoteHostSource::runCommand(
    const QStringList &arguments, std::function<void(const ToolRunner::Outcome &)> done)
{
    // The worker gets the runner's address and a copy of the arguments; done is called later on
    // this object's thread.
    SshToolRunner *runner = m_runner.get();
    post<ToolRunner::Outcome>(
        m_commandPool, [runner, arguments] { return runner->runForOutcome(arguments); },
        std::move(done));
}

void RemoteHostSource::scanHostKeys(
    std::function<void(const QList<HostKeys::Key> &, const QString &)> done)
{
    using Scan = QPair<QList<HostKeys::Key>, QString>;
    // Host and connection are copied for the worker, but the launcher is only pointed to and must
    // outlive the job.
    ProcessLauncher *launcher = &m_launcher;
    const RemoteHost host = m_host;
    const SshCommand::Connection connection = m_connection;
    post<Scan>(
        m_commandPool,
        [launcher, host, connection] {
            // post() carries a single result, so the keys and the file they belong to travel as a
            // pair from the same job.
            return Scan(HostKeys::scan(*launcher, host, connection),
                HostKeys::knownHostsFile(*launcher, host, connection));
        },
        [done = std::move(done)](const Scan &scan) { done(scan.first, scan.second); });
}

void RemoteHostSource::acceptHostKeys(const QList<HostKeys::Key> &keys, const QString &knownHosts,
    std::function<void(bool, const QString &)> done)
{
    using Written = QPair<bool, QString>;
    // This shares the commands' single worker, so a command posted after the acceptance starts
    // only when the keys have been dealt with.
    post<Written>(
        m_commandPool,
        [keys, knownHosts] {
            QString error;
            const bool written = HostKeys::accept(knownHosts, keys, &error);
            return Written(written, error);
        },
        [done = std::move(done)](const Written &written) { done(written.first, written.second); });
}
