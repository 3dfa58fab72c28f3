#include "QProcessLauncher.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <cstdio>

QProcessLauncher::QProcessLauncher(int timeLimitMs, qint64 outputCap)
    : m_timeLimitMs(timeLimitMs)
    , m_outputCap(outputCap)
{
}

ProcessLauncher::Result QProcessLauncher::run(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    Result result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);

    // Pass errors on while the program runs, so a slow tool's messages show
    // up in our own log in time.
    QObject::connect(&process, &QProcess::readyReadStandardError, [&process, &result] {
        const QByteArray chunk = process.readAllStandardError();
        result.standardError += chunk;
        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
    });

    const QDeadlineTimer deadline(m_timeLimitMs);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return result;
    result.started = true;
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
        // False also when standard output closed before the program ended:
        // then there is nothing more to read, only the end to wait for.
        if (!process.waitForReadyRead(int(deadline.remainingTime()))
            && process.state() != QProcess::NotRunning)
            process.waitForFinished(int(deadline.remainingTime()));
        result.standardOutput += process.readAllStandardOutput();
        if (result.standardOutput.size() > m_outputCap) {
            result.outputCapped = true;
            break;
        }
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // A killed program ends at once; a few seconds bound even a stuck
        // kernel call.
        process.waitForFinished(5000);
    }
    result.standardOutput += process.readAllStandardOutput();
    if (result.standardOutput.size() > m_outputCap) {
        result.outputCapped = true;
        result.standardOutput.truncate(m_outputCap);
    }
    const QByteArray rest = process.readAllStandardError();
    if (!rest.isEmpty()) {
        result.standardError += rest;
        std::fwrite(rest.constData(), 1, size_t(rest.size()), stderr);
    }
    std::fflush(stderr);
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? 0 : process.exitCode();
    return result;
}
