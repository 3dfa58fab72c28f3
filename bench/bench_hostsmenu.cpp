#include "BenchSupport.h"
#include "OstrelApp.h"
#include "SshdFixture.h"
#include "XEventClock.h"
#include "core/RemoteListing.h"
#include "core/SshCommand.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <unistd.h>

// Ostrel with ten other hosts of 50 machines each, reached through real
// sshd servers on loopback that run the VirtualBox simulator, one of them
// hung (its tool never answers `list`), beside a bare Qt tray application,
// on a private X server with icewm's tray. Times come from the X server's
// own events (XEventClock): a fake press through XTEST to the MapNotify of
// the menu window. The menu's contents are read from its windows' heights:
// every entry is one row, and a row's height is the bare app's (measured
// with 20 and with 50 entries). ssh's own cost per run is clocked around
// the whole ssh process from this process, and checked against sshd's log
// of accepted connections.
class bench_hostsmenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OstrelApp::prepareTestCase(); }
    void sshRunCost();
    void menuOpening_data();
    void menuOpening();
};

namespace {

const QString ostrelClass = QStringLiteral("ostrel");
const QString bareClass = QStringLiteral("baretray");
constexpr qint64 second = 1'000'000'000LL;
constexpr int machinesPerHost = 50;
constexpr int hungHost = 3;
constexpr int localMachines = 20;

// Xvfb's evdev keycodes.
constexpr quint8 keyDown = 116;
constexpr quint8 keyRight = 114;
constexpr quint8 keyLeft = 113;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "pid (comm) state ppid ...": the command and the parent.
QPair<QByteArray, qint64> commAndParent(const QString &procFolder)
{
    const QByteArray stat = readAll(procFolder + QStringLiteral("/stat"));
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return { QByteArray(), -1 };
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return { stat.mid(open + 1, close - open - 1), fields.value(1).toLongLong() };
}

// The ssh processes the program runs now (its own children; a shared
// connection's master leaves its tree).
int sshChildren(qint64 pid)
{
    int count = 0;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const auto [comm, parent] = commAndParent(it.filePath());
        count += parent == pid && comm == "ssh" ? 1 : 0;
    }
    return count;
}

// User and system CPU of this process's reaped children, in clock ticks.
qint64 childrenCpuTicks()
{
    const QByteArray stat = readAll(QStringLiteral("/proc/self/stat"));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // cutime and cstime are the 16th and 17th fields of the whole line.
    return fields.value(13).toLongLong() + fields.value(14).toLongLong();
}

double loadAverage()
{
    return readAll(QStringLiteral("/proc/loadavg")).split(' ').value(0).toDouble();
}

QList<VBoxFixture::Machine> hostMachines(int host)
{
    QList<VBoxFixture::Machine> list;
    for (int i = 0; i < machinesPerHost; ++i)
        list << VBoxFixture::machine(
            QStringLiteral("Host %1 machine %2").arg(host).arg(i, 2, 10, QLatin1Char('0')),
            (host + 1) * 1000 + i);
    return list;
}

// One run of a program: wall time around the whole process (start to
// reaped) on this process's monotonic clock, its output, and its exit.
struct Run
{
    qint64 ns = -1;
    QByteArray output;
    bool ok = false;
};

Run runOnce(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    const bool finished = process.waitForFinished(60000);
    Run run;
    run.ns = clock.nsecsElapsed();
    run.output = process.readAllStandardOutput();
    run.ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!run.ok)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return run;
}

// Escape, once the program has handled its menu's showing (it answers a
// ping to the menu window only after that).
bool closeMenu(XEventClock &clock, quint32 menu)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        clock.ping(menu, clock.now() + 15 * second);
        clock.key(clock.escapeKeycode());
        if (clock.waitForUnmap(menu, clock.now() + 2 * second))
            return true;
    }
    return false;
}

// Presses on the icon until a menu of the class maps: icewm's tray now and
// then takes a press as none. The time is from the press that opened it.
std::optional<XEventClock::Mapped> openMenu(
    XEventClock &clock, const QPoint &icon, const QString &className, qint64 *pressed, int *missed)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        clock.drain();
        *pressed = clock.click(icon, 3);
        if (const auto menu = clock.waitForMenuMap(className, *pressed + 5 * second))
            return menu;
        ++*missed;
    }
    return std::nullopt;
}

// icewm's tray takes a click within about 150 ms of a menu closing as none.
void pace()
{
    QThread::msleep(300);
}

} // namespace

// ssh's cost per run: `VBoxManage list vms` on a host with 50 machines as
// Ostrel runs it (SshCommand's argument list), a new connection every run
// against one shared connection, interleaved, beside the remote tool run
// here without ssh. The clock is this process's, around the whole ssh
// process; the client's CPU is read from /proc/self/stat (its reaped
// children). sshd's log must show one accepted connection per new run and
// none for the shared runs.
void bench_hostsmenu::sshRunCost()
{
    const int rounds = 9;
    SshdFixture host;
    QVERIFY2(host.isRunning(), qPrintable(host.errorString()));
    host.trustKey();
    host.writeMachines(hostMachines(0));
    QTemporaryDir control;
    QVERIFY(control.isValid());
    QFile::setPermissions(control.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SshCommand::Connection fresh;
    fresh.configFile = host.clientConfig();
    SshCommand::Connection shared = fresh;
    shared.controlFolder = control.path();
    const RemoteHost remote = host.host();
    const QStringList listVms { QStringLiteral("list"), QStringLiteral("vms") };
    const QStringList freshArgs = SshCommand::arguments(remote, fresh, listVms);
    const QStringList sharedArgs = SshCommand::arguments(remote, shared, listVms);
    QVERIFY(!freshArgs.isEmpty() && !sharedArgs.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The remote tool alone, as sshd starts it.
    QProcessEnvironment toolEnv = env;
    toolEnv.insert(QStringLiteral("HOME"), host.remoteHome());
    toolEnv.insert(QStringLiteral("VBOX_USER_HOME"), host.remoteVBoxHome());
    toolEnv.insert(QStringLiteral("OSTREL_SIM_STATE"), host.simStateDir());
    toolEnv.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

    const auto listsAll = [](const Run &run) {
        return run.ok
            && RemoteListing::parseVms(QString::fromUtf8(run.output)).size() == machinesPerHost;
    };
    const double loadBefore = loadAverage();
    // The shared connection is made once, by its first run.
    const int acceptedBefore = host.acceptedConnections();
    const Run master = runOnce(QStringLiteral("ssh"), sharedArgs, env);
    QVERIFY(listsAll(master));
    QCOMPARE(host.acceptedConnections(), acceptedBefore + 1);

    QList<qint64> freshNs, sharedNs, toolNs;
    qint64 freshTicks = 0, sharedTicks = 0;
    for (int round = 0; round < rounds; ++round) {
        int accepted = host.acceptedConnections();
        qint64 ticks = childrenCpuTicks();
        const Run one = runOnce(QStringLiteral("ssh"), freshArgs, env);
        freshTicks += childrenCpuTicks() - ticks;
        QVERIFY(listsAll(one));
        // sshd writes its log line before the session's output ends.
        QCOMPARE(host.acceptedConnections(), accepted + 1);
        freshNs << one.ns;

        accepted = host.acceptedConnections();
        ticks = childrenCpuTicks();
        const Run reused = runOnce(QStringLiteral("ssh"), sharedArgs, env);
        sharedTicks += childrenCpuTicks() - ticks;
        QVERIFY(listsAll(reused));
        QCOMPARE(host.acceptedConnections(), accepted);
        sharedNs << reused.ns;

        const Run tool = runOnce(SimControl::toolPath(), listVms, toolEnv);
        QVERIFY(listsAll(tool));
        toolNs << tool.ns;
    }
    runOnce(QStringLiteral("ssh"), SshCommand::exitArguments(remote, shared), env);
    const double tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    qInfo("ssh per run, `list vms` of %d machines, medians of %d interleaved runs (wall time "
          "around the whole process, this process's monotonic clock; load %.2f then %.2f):",
        machinesPerHost, rounds, loadBefore, loadAverage());
    qInfo("  new connection each run: %.1f ms, ssh client CPU %.1f ms a run",
        BenchSupport::medianMs(freshNs), freshTicks * tick / rounds);
    qInfo("  shared connection: %.1f ms, ssh client CPU %.1f ms a run (the first run, which "
          "made the connection: %.1f ms)",
        BenchSupport::medianMs(sharedNs), sharedTicks * tick / rounds, master.ns / 1e6);
    qInfo("  the remote tool alone, without ssh: %.1f ms", BenchSupport::medianMs(toolNs));
    qInfo("  sshd accepted %d connections: %d new runs and the shared connection's one",
        host.acceptedConnections() - acceptedBefore, rounds);
    const double sharedMs = BenchSupport::medianMs(sharedNs);
    QTest::setBenchmarkResult(
        sharedMs > 0 ? BenchSupport::medianMs(freshNs) / sharedMs : 0.0, QTest::Events);
}

// Press → menu mapped, Ostrel with 20 machines of its own and ten hosts of
// 50 (one hung), against `baretray 20 fonts`, 8 interleaved rounds, each
// opening from a quiet start (Ostrel runs no ssh but the hung host's). At
// every opening Ostrel's menu must hold this computer's machines at its
// MapNotify; each up host's submenu must then show its 50 machines and the
// hung host's one line.
void bench_hostsmenu::menuOpening_data()
{
    QTest::addColumn<int>("hostCount");
    QTest::newRow("ten hosts, one hung") << 10;
    // The same scene without hosts: Ostrel's own gap to the bare app.
    QTest::newRow("no hosts") << 0;
}

void bench_hostsmenu::menuOpening()
{
    QFETCH(int, hostCount);
    const int rounds = 8;
    std::vector<std::unique_ptr<SshdFixture>> hosts;
    QList<SshdFixture *> fixtures;
    QJsonArray stored;
    for (int i = 0; i < hostCount; ++i) {
        hosts.push_back(std::make_unique<SshdFixture>());
        SshdFixture &host = *hosts.back();
        QVERIFY2(host.isRunning(), qPrintable(host.errorString()));
        const QList<VBoxFixture::Machine> machines = hostMachines(i);
        // Some running, half of those with a remote-desktop port.
        QHash<QString, int> ports;
        ports.insert(machines.at(1).name, 5901);
        ports.insert(machines.at(7).name, 5907);
        host.writeMachines(machines, ports);
        for (int m : { 1, 4, 7, 11 })
            host.sim().setRunning(machines.at(m).uuid, true);
        if (i == hungHost)
            host.sim().setConfig({ { "neverAnswer", "list" } });
        fixtures << &host;
        stored.append(QJsonObject { { "Name", QStringLiteral("Host %1").arg(i) },
            { "Destination", host.destination() }, { "Port", host.port() },
            { "Tool", SimControl::toolPath() } });
    }
    const QString sshConfig = SshdFixture::sharedClientConfig(fixtures);

    E2eScene scene;
    // Tall enough for a menu of 50 entries in one column.
    scene.session.setScreenSize(QSize(1280, 1600));
    BenchSupport::writeMachines(scene.fixture, BenchSupport::machines(localMachines));
    OstrelApp::writeSettings(scene.fixture, QJsonObject { { "Hosts", stored } });
    QString error;
    QVERIFY2(scene.session.start(&error), qPrintable(error));
    XEventClock clock(scene.session.display());
    QVERIFY2(clock.isValid(), "no XTEST on the X server");
    QProcessEnvironment env = scene.app.environment();
    env.insert(QStringLiteral("OSTREL_SSH_CONFIG"), sshConfig);
    QVERIFY2(scene.app.start(env, &error), qPrintable(error));
    const qint64 ostrelPid = scene.app.process()->processId();

    // A row's height: the bare app's menu with 50 entries against 20.
    auto bareMenuHeight = [&](int entries, QProcess **kept) -> int {
        QProcess *bare = scene.session.startClient(QStringLiteral(OSTREL_BARETRAY),
            { QString::number(entries), QStringLiteral("fonts") }, scene.app.environment());
        std::optional<X11Session::Window> icon;
        X11Session::waitFor(
            [&] { return (icon = scene.session.findTrayIcon(bareClass)).has_value(); },
            OstrelApp::timeoutMs);
        if (!icon)
            return -1;
        clock.drain();
        const qint64 pressed = clock.click(icon->geometry.center(), 3);
        const auto menu = clock.waitForMenuMap(bareClass, pressed + 15 * second);
        if (!menu || !closeMenu(clock, menu->window))
            return -1;
        pace();
        if (kept)
            *kept = bare;
        else
            X11Session::stopClient(bare);
        return menu->geometry.height();
    };
    const int bare50 = bareMenuHeight(machinesPerHost, nullptr);
    QProcess *bare = nullptr;
    const int bare20 = bareMenuHeight(localMachines, &bare);
    QVERIFY(bare50 > 0 && bare20 > 0 && bare);
    const double row = double(bare50 - bare20) / (machinesPerHost - localMachines);
    qInfo("row height %.2f px (bare app's menu: %d px with 50 entries, %d px with 20)", row, bare50,
        bare20);

    // Every up host has answered once, and only the hung one's run is left.
    auto quiet
        = [&] { return X11Session::waitFor([&] { return sshChildren(ostrelPid) <= 1; }, 60000); };
    QVERIFY(X11Session::waitFor(
        [&] {
            for (int i = 0; i < hostCount; ++i) {
                if (i == hungHost)
                    continue;
                bool listed = false;
                for (const SimControl::Call &call : hosts.at(i)->sim().calls())
                    listed = listed || call.args.contains(QStringLiteral("runningvms"));
                if (!listed)
                    return false;
            }
            return sshChildren(ostrelPid) <= 1;
        },
        120000));

    QList<qint64> ostrel, plain;
    QList<int> ownHeights;
    int missingLocal = 0;
    int missedPresses = 0;
    QStringList submenuFaults;
    const double loadBefore = loadAverage();
    QList<int> acceptedBefore, listsBefore;
    const auto listVmsRuns = [](SshdFixture &host) {
        int runs = 0;
        for (const SimControl::Call &call : host.sim().calls())
            runs += call.args == QStringList { QStringLiteral("list"), QStringLiteral("vms") };
        return runs;
    };
    for (const auto &host : hosts) {
        acceptedBefore << host->acceptedConnections();
        listsBefore << listVmsRuns(*host);
    }
    for (int round = 0; round < rounds; ++round) {
        QVERIFY2(quiet(), "Ostrel's ssh runs did not end");
        const auto bareIcon = scene.session.findTrayIcon(bareClass);
        QVERIFY(bareIcon);
        qint64 pressed = 0;
        const auto theirs
            = openMenu(clock, bareIcon->geometry.center(), bareClass, &pressed, &missedPresses);
        QVERIFY(theirs);
        plain << theirs->mappedAt - pressed;
        QVERIFY(closeMenu(clock, theirs->window));
        pace();

        QVERIFY2(quiet(), "Ostrel's ssh runs did not end");
        const auto ownIcon = scene.app.trayIcon();
        QVERIFY(ownIcon);
        const auto own
            = openMenu(clock, ownIcon->geometry.center(), ostrelClass, &pressed, &missedPresses);
        QVERIFY(own);
        ostrel << own->mappedAt - pressed;
        ownHeights << own->geometry.height();
        // Twenty machines, the hosts and three fixed entries against the
        // bare app's twenty-one: two rows more than hosts, and a separator.
        if ((own->geometry.height() - bare20) / row < hostCount + 1.5)
            ++missingLocal;

        // Each host's submenu by keyboard: the first Down selects the first
        // entry; the hosts follow this computer's machines.
        clock.ping(own->window, clock.now() + 15 * second);
        for (int i = 0; i <= localMachines && hostCount > 0; ++i)
            clock.key(keyDown);
        for (int i = 0; i < hostCount; ++i) {
            if (i > 0)
                clock.key(keyDown);
            clock.drain();
            clock.key(keyRight);
            const auto sub = clock.waitForMenuMap(ostrelClass, clock.now() + 15 * second);
            if (!sub) {
                submenuFaults << QStringLiteral("round %1, host %2: no submenu").arg(round).arg(i);
                break;
            }
            // As many rows as entries: 50 machines against the bare app's
            // 20 entries, a separator and Quit; or one line.
            const int height = sub->geometry.height();
            const double rowsOverBare = (height - bare20) / row;
            const bool ok
                = i == hungHost ? height < 2 * row : rowsOverBare > 28.5 && rowsOverBare < 29.5;
            if (!ok)
                submenuFaults
                    << QStringLiteral("round %1, host %2: %3 px").arg(round).arg(i).arg(height);
            clock.key(keyLeft);
            if (!clock.waitForUnmap(sub->window, clock.now() + 15 * second)) {
                submenuFaults
                    << QStringLiteral("round %1, host %2: submenu stayed").arg(round).arg(i);
                break;
            }
        }
        QVERIFY(closeMenu(clock, own->window));
        pace();
    }
    for (int i = 0; i < hostCount; ++i)
        qInfo("  Host %d: `list vms` runs per opening %.2f, sshd accepted %d connections over "
              "the rounds",
            i, double(listVmsRuns(*hosts.at(i)) - listsBefore.at(i)) / rounds,
            hosts.at(i)->acceptedConnections() - acceptedBefore.at(i));
    const double o = BenchSupport::medianMs(ostrel);
    const double b = BenchSupport::medianMs(plain);
    QStringList each;
    for (int i = 0; i < ostrel.size(); ++i)
        each << QStringLiteral("%1/%2")
                    .arg(ostrel.at(i) / 1e6, 0, 'f', 1)
                    .arg(plain.at(i) / 1e6, 0, 'f', 1);
    qInfo("press to MapNotify (X server), %d interleaved rounds, load %.2f then %.2f: Ostrel "
          "%.1f ms, bare app %.1f ms, ratio %.2f (goal 1.5: %s)",
        rounds, loadBefore, loadAverage(), o, b, b > 0 ? o / b : 0.0,
        b > 0 && o / b <= 1.5 ? "met" : "missed");
    qInfo("  presses the tray took as none (pressed again): %d", missedPresses);
    qInfo("  each round, Ostrel/bare ms: %s", qPrintable(each.join(QLatin1Char(' '))));
    qInfo("  Ostrel's menu heights at the MapNotify: %s px", qPrintable([&] {
        QStringList list;
        for (int h : ownHeights)
            list << QString::number(h);
        return list.join(QLatin1Char(' '));
    }()));
    QTest::setBenchmarkResult(b > 0 ? o / b : 0.0, QTest::Events);
    QVERIFY2(missingLocal == 0,
        qPrintable(QStringLiteral("%1 of %2 openings showed a menu without this computer's "
                                  "machines")
                       .arg(missingLocal)
                       .arg(rounds)));
    QVERIFY2(submenuFaults.isEmpty(), qPrintable(submenuFaults.join(QStringLiteral("; "))));
    X11Session::stopClient(bare);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bench_hostsmenu test;
    return QTest::qExec(&test, argc, argv);
}
#include "bench_hostsmenu.moc"
