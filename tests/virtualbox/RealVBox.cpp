/*
 * Drives an installed VirtualBox for the tests by running its command-line tool as a blocking
 * child process and parsing the text it prints. Creating, listing, querying and resetting machines
 * all go through run(), which gives the tool the home folders this object was built with. Which
 * window and service processes exist is read from /proc instead, so that part needs Linux.
 * Starting a machine joins the two: /proc shows when the old window is gone, the tool's list shows
 * when the new one runs. The object keeps only the two paths, so each question asks VirtualBox
 * afresh.
 */
#include "RealVBox.h"

#include "X11Session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <unistd.h>

QString RealVBox::wrapper()
{
    return QStringLiteral("/usr/bin/VBoxManage");
}

QString RealVBox::binary()
{
    return QStringLiteral("/usr/lib/virtualbox/VBoxManage");
}

QString RealVBox::windowProgram()
{
    return QStringLiteral("/usr/lib/virtualbox/VirtualBoxVM");
}

bool RealVBox::installed()
{
    return QFileInfo(binary()).isExecutable() && QFileInfo(windowProgram()).isExecutable();
}

RealVBox::RealVBox(const QString &home, const QString &vboxHome)
    : m_home(home)
    , m_vboxHome(vboxHome)
{
}

QProcessEnvironment RealVBox::environment(const QString &lcAll) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home);
    env.insert(QStringLiteral("VBOX_USER_HOME"), m_vboxHome);
    // An empty lcAll removes even an inherited LC_ALL, which leaves the locale to LANG and the
    // other LC_ variables. The default, C.UTF-8, keeps the tool's words in the English that the
    // parsers here match.
    if (lcAll.isEmpty())
        env.remove(QStringLiteral("LC_ALL"));
    else
        env.insert(QStringLiteral("LC_ALL"), lcAll);
    return env;
}

RealVBox::Result RealVBox::run(
    const QStringList &args, const QString &tool, const QString &lcAll) const
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(environment(lcAll));
    // Anything that reads input meets end of file at once instead of waiting until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(tool, args);
    result.finished = process.waitForFinished(timeoutMs);
    result.ms = timer.elapsed();
    if (!result.finished)
        process.kill();
    // After a kill this lets the process end, so that its last output and its exit status can be
    // read below. When it has already finished, this returns at once.
    process.waitForFinished(5000);
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // An exit code means something only after a normal exit. A process ended by a signal, the kill
    // above included, reports -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString RealVBox::createMachine(
    const QString &name, const QStringList &extraArgs, QString *error) const
{
    const Result created = run(
        QStringList { QStringLiteral("createvm"), QStringLiteral("--name"), name,
            QStringLiteral("--ostype"), QStringLiteral("Other"), QStringLiteral("--register") }
        + extraArgs);
    QString uuid;
    for (const QByteArray &line : created.out.split('\n')) {
        if (line.startsWith("UUID: "))
            uuid = QString::fromUtf8(line.mid(6)).trimmed();
    }
    // Hands over both output streams if the caller asked for them, and returns the null string
    // that callers test with isEmpty().
    const auto fail = [&](const Result &result) {
        if (error)
            *error = QString::fromUtf8(result.out + result.err);
        return QString();
    };
    // The UUID is needed by every later step, so a successful exit that printed no "UUID: " line
    // counts as a failure too.
    if (created.exitCode != 0 || uuid.isEmpty())
        return fail(created);
    // Small and deviceless: the software emulator boots it to the BIOS fast.
    const Result modified = run({ QStringLiteral("modifyvm"), uuid, QStringLiteral("--memory"),
        QStringLiteral("16"), QStringLiteral("--vram"), QStringLiteral("8"),
        QStringLiteral("--audio-enabled"), QStringLiteral("off"), QStringLiteral("--nic1"),
        QStringLiteral("none"), QStringLiteral("--usb-ohci"), QStringLiteral("off") });
    if (modified.exitCode != 0)
        return fail(modified);
    const Result extra = run({ QStringLiteral("setextradata"), uuid,
        QStringLiteral("VBoxInternal/HM/FallbackToIEM"), QStringLiteral("1") });
    if (extra.exitCode != 0)
        return fail(extra);
    return uuid;
}

QString RealVBox::machineFile(const QString &uuid) const
{
    const Result info
        = run({ QStringLiteral("showvminfo"), uuid, QStringLiteral("--machinereadable") });
    for (const QByteArray &line : info.out.split('\n')) {
        // The prefix CfgFile=" is 9 characters long: mid(9) starts at the path and chopped(1)
        // drops the closing quote.
        if (line.startsWith("CfgFile=\""))
            return QString::fromUtf8(line.mid(9).chopped(1));
    }
    return QString();
}

QList<RealVBox::Machine> RealVBox::parseList(const QByteArray &output)
{
    // "<name>" {<uuid>}; the name may hold quotes and braces itself.
    QList<Machine> machines;
    for (const QByteArray &raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // Searched from the end, because a name may itself contain this sequence while the UUID
        // cannot. For "Twin" {ab} brace is 5: the name is the 4 characters from 1, and the UUID
        // starts at 8, less the closing brace.
        const qsizetype brace = line.lastIndexOf(QStringLiteral("\" {"));
        // Skips the banner and empty lines that the tool can print around the list.
        if (!line.startsWith(QLatin1Char('"')) || brace < 0 || !line.endsWith(QLatin1Char('}')))
            continue;
        machines.append(Machine { line.mid(1, brace - 1), line.mid(brace + 3).chopped(1) });
    }
    return machines;
}

QList<RealVBox::Machine> RealVBox::listed(const QString &what) const
{
    // The exit code is not looked at: output without list lines gives an empty list, which
    // isRunning() takes as not running.
    return parseList(run({ QStringLiteral("list"), what }).out);
}

bool RealVBox::isRunning(const QString &uuid) const
{
    const QList<Machine> running = listed(QStringLiteral("runningvms"));
    // Compared by UUID, since two machines in different groups may share a name.
    return std::any_of(
        running.begin(), running.end(), [&](const Machine &m) { return m.uuid == uuid; });
}

QString RealVBox::state(const QString &uuid) const
{
    const Result info
        = run({ QStringLiteral("showvminfo"), uuid, QStringLiteral("--machinereadable") });
    for (const QByteArray &line : info.out.split('\n')) {
        if (line.startsWith("VMState=\""))
            return QString::fromUtf8(line.mid(9).chopped(1));
    }
    return QString();
}

QProcess *RealVBox::startDriverless(X11Session &session, const Machine &machine) const
{
    // A start fails while the last window of the machine, stopped a moment
    // ago, still holds it.
    if (!X11Session::waitFor([&] { return windowProcesses(machine.uuid).isEmpty(); }, timeoutMs))
        return nullptr;
    // windowProcesses() later recognises this process by the bare UUID and by --driverless among
    // its arguments; without that flag endStrayWindowProcesses() would kill it.
    QProcess *process = session.startClient(windowProgram(),
        { QStringLiteral("--comment"), machine.name, QStringLiteral("--startvm"), machine.uuid,
            QStringLiteral("--no-startvm-errormsgbox"), QStringLiteral("--driverless") },
        session.environment(environment()));
    if (!X11Session::waitFor([&] { return isRunning(machine.uuid); }, timeoutMs))
        return nullptr;
    return process;
}

void RealVBox::reset(const Machine &machine) const
{
    if (isRunning(machine.uuid)) {
        run({ QStringLiteral("controlvm"), machine.uuid, QStringLiteral("poweroff") });
        // The state can be discarded only once the machine has stopped, so the power-off is waited
        // for, up to the timeout.
        X11Session::waitFor([&] { return !isRunning(machine.uuid); }, timeoutMs);
    }
    // The result is ignored: the tool reports an error when there is no saved state, which is the
    // usual case.
    run({ QStringLiteral("discardstate"), machine.uuid });
}

bool RealVBox::quietWindows() const
{
    // Global extra data belongs to the VirtualBox home, so one call covers all machines registered
    // there.
    const Result suppressed = run({ QStringLiteral("setextradata"), QStringLiteral("global"),
        QStringLiteral("GUI/SuppressMessages"), QStringLiteral("all,BootFailure") });
    const Result capture = run({ QStringLiteral("setextradata"), QStringLiteral("global"),
        QStringLiteral("GUI/Input/AutoCapture"), QStringLiteral("false") });
    return suppressed.exitCode == 0 && capture.exitCode == 0;
}

QList<RealVBox::WindowProcess> RealVBox::windowProcesses(const QString &uuid)
{
    QList<WindowProcess> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Only the numbered entries are processes. One that ended after the listing fails to open
        // and is skipped.
        if (!pid.front().isDigit() || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with NUL bytes. Kernel threads and zombies have an
        // empty command line, so they never match below.
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.value(0).endsWith("/VirtualBoxVM") && args.contains(uuid.toUtf8()))
            found.append({ pid.toInt(), args.contains("--driverless") });
    }
    return found;
}

void RealVBox::endStrayWindowProcesses(const QString &uuid)
{
    // Those the tests start themselves run --driverless.
    for (const WindowProcess &process : windowProcesses(uuid)) {
        // The signal is sent without waiting for the process to go; startDriverless() does that
        // wait before it opens a new window.
        if (!process.driverless)
            ::kill(process.pid, SIGKILL);
    }
}

bool RealVBox::waitServiceGone(int limitMs)
{
    const uid_t uid = ::getuid();
    return X11Session::waitFor(
        [uid] {
            const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
            for (const QString &pid : pids) {
                if (!pid.front().isDigit())
                    continue;
                const QFileInfo info(QStringLiteral("/proc/") + pid);
                // Another user's service does not count, as it serves that user's home. A process
                // that vanished in the meantime has no matching owner either.
                if (info.ownerId() != uid)
                    continue;
                QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                // The kernel ends comm with a newline, hence the trim. One match ends this pass,
                // and waitFor tries again until the limit.
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "VBoxSVC")
                    return false;
            }
            return true;
        },
        limitMs);
}
