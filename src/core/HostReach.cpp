/*
 * Sorts a finished ssh run into a kind of reach, with a reason to show and, if ssh printed one, a
 * key fingerprint. How the run ended is judged first, then the exit code, and only for 255 the
 * wording of the error output. That order matters, as text from a run cut short or from the remote
 * tool says little about the connection. Where nothing speaks against the host, the result is
 * returned with its defaults.
 */
#include "HostReach.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace {
// Lines that say nothing of why the run failed.
bool isNoise(const QString &line)
{
    return line.isEmpty() || line.startsWith(QLatin1Char('@'))
        || line.startsWith(QLatin1String("Warning: Permanently added"))
        || line.startsWith(QLatin1String("Pseudo-terminal will not be allocated"))
        || line.startsWith(QLatin1String("[... "));
}

QString withoutProgramName(const QString &line)
{
    // "ssh: connect to host ..." becomes "connect to host ...", which also lets classify() test
    // how the message starts.
    return line.startsWith(QLatin1String("ssh: ")) ? line.mid(5) : line;
}

QStringList meaningfulLines(const QByteArray &standardError)
{
    QStringList lines;
    const QStringList all = QString::fromUtf8(standardError).split(QLatin1Char('\n'));
    for (const QString &raw : all) {
        // Trimming also removes the carriage returns that ssh can put at line ends.
        const QString line = raw.trimmed();
        if (!isNoise(line))
            lines << line;
    }
    return lines;
}

QString lineWith(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines) {
        if (line.contains(text))
            return line;
    }
    return QString();
}
} // namespace

HostReach HostReach::classify(const ProcessLauncher::Result &result)
{
    HostReach reach;
    // A run given up on proves nothing either way, so this comes before all other checks.
    if (result.abandoned)
        return reach;
    if (result.timedOut) {
        reach.kind = Kind::NotAnswering;
        reach.reason = QCoreApplication::translate("HostReach", "no answer in time");
        return reach;
    }
    // Ended for printing too much: the host answered.
    if (result.outputCapped)
        return reach;
    if (!result.started) {
        reach.kind = Kind::Unreachable;
        reach.reason = QCoreApplication::translate("HostReach", "ssh could not be started");
        return reach;
    }
    const QStringList lines = meaningfulLines(result.standardError);
    // ssh usually names the cause in its final line, so that line is the fallback reason. It is
    // empty when only noise was written.
    const QString last = lines.isEmpty() ? QString() : withoutProgramName(lines.last());
    if (result.crashed) {
        reach.kind = Kind::Unreachable;
        reach.reason = last.isEmpty()
            ? QCoreApplication::translate("HostReach", "ssh ended abnormally")
            : last;
        return reach;
    }
    // A shell returns 126 for a command it cannot execute and 127 for one it cannot find, so the
    // login itself worked.
    if (result.exitCode == 126 || result.exitCode == 127) {
        reach.kind = Kind::ToolMissing;
        reach.reason = last;
        return reach;
    }
    // The remote tool's own failures are 1 or 2; 255 is ssh's, unless what
    // it wrote is the tool's.
    if (result.exitCode != 255
        || (!lines.isEmpty() && lines.last().startsWith(QLatin1String("VBoxManage: "))))
        return reach;

    // The whole text is searched as well, because meaningfulLines() drops lines starting with "@",
    // and the banner about a changed key is framed by them.
    const QString text = QString::fromUtf8(result.standardError);
    static const QRegularExpression fingerprint(QStringLiteral("\\b(SHA256:[A-Za-z0-9+/]+)"));
    const QRegularExpressionMatch shown = fingerprint.match(text);
    if (shown.hasMatch())
        reach.fingerprint = shown.captured(1);
    const QString changed = lineWith(lines, QStringLiteral("has changed and you have requested"));
    const QString unknown = lineWith(lines, QStringLiteral("host key is known for"));
    // Tested before the unknown key: a changed key also ends in "Host key verification failed" and
    // would otherwise pass for a new one.
    if (!changed.isEmpty() || text.contains(QLatin1String("IDENTIFICATION HAS CHANGED"))) {
        reach.kind = Kind::HostKeyChanged;
        reach.reason = changed.isEmpty() ? last : changed;
    } else if (!unknown.isEmpty()
        || last.startsWith(QLatin1String("Host key verification failed"))) {
        reach.kind = Kind::HostKeyUnknown;
        // The line naming the key type and host tells more than the general last line, so it is
        // preferred.
        reach.reason = unknown.isEmpty() ? last : unknown;
    } else if (last.contains(QLatin1String("timed out"))) {
        // ssh's own timeout, as in "Connection timed out", gets the same kind as a run stopped by
        // the launcher's time limit.
        reach.kind = Kind::NotAnswering;
        reach.reason = last;
    } else {
        reach.kind = Kind::Unreachable;
        reach.reason = last.isEmpty()
            ? QCoreApplication::translate("HostReach", "ssh failed without saying why")
            : last;
    }
    return reach;
}
