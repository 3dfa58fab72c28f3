/*
 * Turns a VBoxManage argument list into one ssh process and its result into an Outcome. Both
 * public run calls end in runOnce, which stops early for an abandoned runner, a host problem or a
 * refused argument list; otherwise it launches ssh, classifies the result as a HostReach and only
 * then reads the output. runForOutcome adds a resume and one repeat for a paused machine. Threads
 * share the last HostReach, kept under a mutex, and the atomic abandon flag.
 */
#include "SshToolRunner.h"

#include "VBoxManageRunner.h"

#include <QMutexLocker>

SshToolRunner::SshToolRunner(RemoteHost host, ProcessLauncher &launcher,
    SshCommand::Connection connection, QProcessEnvironment environment)
    : m_host(std::move(host))
    , m_launcher(launcher)
    , m_connection(std::move(connection))
    , m_environment(std::move(environment))
{
}

ToolOutput SshToolRunner::run(const QStringList &arguments)
{
    return runForOutcome(arguments).output;
}

ProcessLauncher::Limits SshToolRunner::limitsFor(const QStringList &arguments)
{
    // Only the time limit is tightened below; the output cap stays. "list" arrives with 60 seconds
    // and 4 MB and leaves with 15 seconds and 4 MB, while "controlvm … savestate" keeps its ten
    // minutes.
    ProcessLauncher::Limits limits = VBoxManageRunner::limitsFor(arguments);
    const QString command = arguments.value(0);
    if (command == QLatin1String("list") || command == QLatin1String("showvminfo")
        || command == QLatin1String("--version"))
        limits.timeLimitMs = 15 * 1000;
    return limits;
}

ToolRunner::Outcome SshToolRunner::runForOutcome(const QStringList &arguments)
{
    Outcome outcome = runOnce(arguments);
    // As on this computer: VirtualBox refuses the power button to a paused
    // machine ("Invalid machine state: Paused", or "Already paused" from old
    // versions); it is resumed to receive it, once, as the dialog said.
    const bool paused = arguments.value(0) == QLatin1StringView("controlvm")
        && arguments.value(2) != QLatin1StringView("resume")
        && (outcome.standardError.contains(QLatin1StringView("Invalid machine state: Paused"))
            || (outcome.output && outcome.output->contains(QLatin1StringView("Already paused"))));
    if (!paused || outcome.abandoned)
        return outcome;
    // The resume's own outcome is dropped: if it did not help, the repeat fails and reports that.
    // Calling runOnce rather than runForOutcome keeps a second refusal from starting another
    // round.
    runOnce({ QStringLiteral("controlvm"), arguments.at(1), QStringLiteral("resume") });
    const Outcome repeated = runOnce(arguments);
    // The output and timedOut stay those of the first run. A refusal followed by a repeat that
    // exits with 0 gives failed = false beside the first output.
    outcome.failed = repeated.failed;
    outcome.abandoned = repeated.abandoned;
    outcome.standardError = repeated.standardError;
    return outcome;
}

ToolRunner::Outcome SshToolRunner::runOnce(const QStringList &arguments)
{
    Outcome outcome;
    // Set first so that each early return below counts as a failure; only a run that reached the
    // host recomputes it.
    outcome.failed = true;
    if (m_abandoned) {
        outcome.abandoned = true;
        return outcome;
    }
    const QString problem = m_host.problem();
    if (!problem.isEmpty()) {
        HostReach reach;
        reach.kind = HostReach::Kind::Unreachable;
        reach.reason = problem;
        setReach(reach);
        outcome.output = QString(QLatin1StringView(""));
        outcome.standardError = problem;
        return outcome;
    }
    const QStringList sshArguments = SshCommand::arguments(m_host, m_connection, arguments);
    if (sshArguments.isEmpty()) {
        // A word that is neither a fixed verb nor a UUID: never sent.
        outcome.output = QString(QLatin1StringView(""));
        outcome.standardError
            = tr("Refused to send an unexpected argument to %1.").arg(m_host.title());
        return outcome;
    }
    const ProcessLauncher::Limits limits = limitsFor(arguments);
    const ProcessLauncher::Result result
        = m_launcher.run(m_connection.sshProgram, sshArguments, m_environment, limits);
    // The flag is read again because abandon() may have been called during the run. Returning
    // before setReach keeps such a run from replacing what is known of the host.
    if (result.abandoned || m_abandoned) {
        outcome.abandoned = true;
        return outcome;
    }
    HostReach reach = HostReach::classify(result);
    if (reach.kind == HostReach::Kind::NotAnswering && result.timedOut)
        reach.reason = tr("no answer within %1 seconds").arg(limits.timeLimitMs / 1000);
    setReach(reach);

    outcome.timedOut = result.timedOut;
    if (!reach.reached()) {
        outcome.output = result.timedOut ? ToolOutput() : QString(QLatin1StringView(""));
        outcome.toolMissing = reach.kind == HostReach::Kind::ToolMissing;
        outcome.standardError = reach.reason;
        return outcome;
    }
    const bool cutShort = result.outputCapped;
    outcome.output = cutShort ? ToolOutput() : StrictUtf8::decode(result.standardOutput);
    outcome.standardError = QString::fromUtf8(result.standardError).trimmed();
    if (cutShort)
        outcome.standardError = (outcome.standardError + QLatin1Char('\n')
            + tr("VBoxManage %1 printed more than %2 MB and was ended.")
                  .arg(arguments.value(0))
                  .arg(limits.outputCap / (1024 * 1024)))
                                    .trimmed();
    // An absent output is tested before it is searched, and a capped run fails even with exit
    // status 0.
    outcome.failed = (outcome.output && outcome.output->contains(QLatin1StringView("ERROR:")))
        || result.exitCode != 0 || cutShort;
    return outcome;
}

void SshToolRunner::abandon()
{
    m_abandoned = true;
}

HostReach SshToolRunner::lastReach() const
{
    const QMutexLocker locker(&m_reachLock);
    return m_reach;
}

void SshToolRunner::setReach(const HostReach &reach)
{
    const QMutexLocker locker(&m_reachLock);
    m_reach = reach;
}
