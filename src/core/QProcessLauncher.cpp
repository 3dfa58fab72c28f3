#include "QProcessLauncher.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QProcess>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

// How often a run looks whether the application is quitting.
constexpr int PollMs = 100;

void echo(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Standard error as a first and a last part: a tool that floods it can
// neither fill memory nor our own log.
class ErrorParts
{
public:
    explicit ErrorParts(qint64 partBytes)
        : m_part(partBytes)
    {
    }

    void add(const QByteArray &chunk)
    {
        qsizetype used = 0;
        if (m_head.size() < m_part) {
            used = qsizetype(std::min<qint64>(chunk.size(), m_part - m_head.size()));
            const QByteArray first = chunk.first(used);
            m_head += first;
            echo(first);
        }
        if (used == chunk.size())
            return;
        m_tail += chunk.sliced(used);
        if (m_tail.size() > m_part) {
            m_left += m_tail.size() - m_part;
            m_tail.remove(0, qsizetype(m_tail.size() - m_part));
        }
    }

    // Echoes what was held back; gives the kept text.
    QByteArray finish(bool *cut)
    {
        *cut = m_left > 0;
        QByteArray kept = m_head;
        if (m_left > 0) {
            const QByteArray mark
                = "\n[... " + QByteArray::number(m_left) + " bytes left out ...]\n";
            kept += mark;
            echo(mark);
        }
        kept += m_tail;
        echo(m_tail);
        std::fflush(stderr);
        return kept;
    }

private:
    qint64 m_part;
    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_left = 0;
};

// In the child, before the program starts: its own process group, so that
// ending it ends whatever it started too; on Linux it also dies with the
// thread that waits for it, should Ostrel be killed outright.
void enterOwnGroup()
{
#ifdef Q_OS_UNIX
    ::setpgid(0, 0);
#endif
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

// The program and everything in its group.
void killGroup(QProcess &process)
{
#ifdef Q_OS_UNIX
    const qint64 pid = process.processId();
    if (pid > 0 && ::kill(pid_t(-pid), SIGKILL) == 0)
        return;
#endif
    process.kill();
}

} // namespace

void QProcessLauncher::abandon()
{
    m_abandoned = true;
#ifdef Q_OS_UNIX
    // At once, not at the next look of each run: the program may be quitting
    // on a signal, with little time left.
    QMutexLocker lock(&m_runningMutex);
    for (const qint64 pid : std::as_const(m_running))
        ::kill(pid_t(-pid), SIGKILL);
#endif
}

QProcessLauncher::QProcessLauncher(Limits limits)
    : m_limits(limits)
{
}

QProcessLauncher::QProcessLauncher(int timeLimitMs, qint64 outputCap)
{
    m_limits.timeLimitMs = timeLimitMs;
    m_limits.outputCap = outputCap;
}

ProcessLauncher::Result QProcessLauncher::run(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    return run(program, arguments, environment, m_limits);
}

ProcessLauncher::Result QProcessLauncher::run(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment, const Limits &limits)
{
    Result result;
    if (m_abandoned) {
        result.abandoned = true;
        return result;
    }
    QProcess process;
    process.setChildProcessModifier(enterOwnGroup);
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);

    // Errors are passed on while the program runs, so a slow tool's
    // messages show up in our own log in time.
    ErrorParts errors(limits.errorPartBytes);
    QObject::connect(&process, &QProcess::readyReadStandardError,
        [&process, &errors] { errors.add(process.readAllStandardError()); });

    const QDeadlineTimer deadline(limits.timeLimitMs);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return result;
    result.started = true;
    const qint64 pid = process.processId();
    {
        QMutexLocker lock(&m_runningMutex);
        m_running.insert(pid);
    }
    // Abandoned between the start and the line above: not missed.
    if (m_abandoned)
        killGroup(process);
    // Nothing is ever typed into a tool: an end of input makes a tool that
    // asks a question fail instead of blocking the menu forever.
    process.closeWriteChannel();

    // Read as it comes, so a chatty tool never blocks on a full pipe and a
    // runaway one is stopped at the cap.
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            result.timedOut = true;
            break;
        }
        if (m_abandoned) {
            result.abandoned = true;
            break;
        }
        const int slice = int(std::min<qint64>(deadline.remainingTime(), PollMs));
        // False also when standard output closed before the program ended:
        // then there is nothing more to read, only the end to wait for.
        if (!process.waitForReadyRead(slice) && process.state() != QProcess::NotRunning)
            process.waitForFinished(slice);
        result.standardOutput += process.readAllStandardOutput();
        if (result.standardOutput.size() > limits.outputCap) {
            result.outputCapped = true;
            break;
        }
    }
    if (process.state() != QProcess::NotRunning) {
        killGroup(process);
        // A killed program ends at once; a few seconds bound even a stuck
        // kernel call.
        process.waitForFinished(5000);
    }
    {
        QMutexLocker lock(&m_runningMutex);
        m_running.remove(pid);
    }
    // Killed by abandon() before the loop looked: abandoned all the same.
    if (m_abandoned && !result.timedOut && !result.outputCapped)
        result.abandoned = true;
    result.standardOutput += process.readAllStandardOutput();
    if (result.standardOutput.size() > limits.outputCap) {
        result.outputCapped = true;
        result.standardOutput.truncate(limits.outputCap);
    }
    errors.add(process.readAllStandardError());
    result.standardError = errors.finish(&result.errorCut);
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? 0 : process.exitCode();
    return result;
}
