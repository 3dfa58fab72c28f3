#include "QProcessLauncher.h"

#include <QProcess>
#include <cstdio>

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

    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    // Nothing is ever typed into a tool: an end of input makes a tool that
    // asks a question fail instead of blocking the menu forever.
    process.closeWriteChannel();

    // QProcess drains both pipes while it waits, so a chatty tool never
    // blocks on a full pipe; what is left after the exit is read below.
    process.waitForFinished(-1);
    result.standardOutput = process.readAllStandardOutput();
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
