#include "WindowLauncher.h"

#include "SimState.h"
#include "StandInProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

WindowLauncher::WindowLauncher(const QString &stateDir)
    : m_stateDir(stateDir)
{
}

qint64 WindowLauncher::start(const QString &name, const QString &uuid)
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationDirPath() + QLatin1Char('/')
        + StandInProcess::executableName());
    process.setArguments({ QStringLiteral("--comment"), name, QStringLiteral("--startvm"), uuid,
        QStringLiteral("--no-startvm-errormsgbox") });
    // The caller reads our output to its end: the window must not hold our pipes open.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(m_stateDir + QStringLiteral("/windows.err"), QIODevice::Append);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return 0;

    // Every window ever started, so that a test can end them all.
    QFile log(SimState(m_stateDir).windowsLogPath());
    if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        log.write(QByteArray::number(pid) + ' ' + uuid.toUtf8() + '\n');
    return pid;
}

void WindowLauncher::stop(qint64 pid)
{
    StandInProcess::terminate(pid);
}
