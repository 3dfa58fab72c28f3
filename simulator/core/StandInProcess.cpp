/*
 * Looks a pid up in /proc before trusting it, so it depends on Linux's layout there.
 */
#include "StandInProcess.h"

#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/types.h>

namespace {
QByteArray readProc(qint64 pid, const char *entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

bool StandInProcess::isAlive(qint64 pid)
{
    // kill() takes 0 and negative pids as process groups, so they must never get past here.
    if (pid <= 0)
        return false;
    // Orphans are reaped by whatever pid 1 is; a zombie has already ended.
    const QByteArray stat = readProc(pid, "stat");
    // The name in parentheses may itself hold a ')': in "12 (a) b) S" only the last one leads to
    // the state letter, two characters on.
    const int close = stat.lastIndexOf(')');
    if (close < 0 || stat.mid(close + 2, 1) == "Z")
        return false;
    const QByteArray program = readProc(pid, "cmdline").split('\0').value(0);
    return QFileInfo(QFile::decodeName(program)).fileName() == executableName();
}

bool StandInProcess::terminate(qint64 pid)
{
    if (!isAlive(pid))
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}
