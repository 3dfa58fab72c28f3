#include "BenchSupport.h"
#include "OstrelApp.h"
#include "XEventClock.h"

#include <QFile>
#include <QJsonObject>
#include <QThread>
#include <QtTest>
#include <unistd.h>

// Ostrel as a user meets it, on a private X server with icewm's tray, beside
// a bare Qt tray application (build/bench/baretray) with the same entries
// and icons, in interleaved rounds. Every time is kept by the X server's own
// events on a connection of the benchmark's own (XEventClock): a click is a
// fake press through XTEST, a menu is open at the MapNotify of its window on
// the root window, and it lists the machines once it is as tall as the bare
// app's menu (at its MapNotify, or at the ConfigureNotify that grows it). An
// icon is there at the ReparentNotify that docks it into the tray. How long
// the UI thread went without answering is the longest _NET_WM_PING round
// trip to the icon's window (UiThreadProbe).
class bench_trayclick : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OstrelApp::prepareTestCase(); }
    void menuOpening_data();
    void menuOpening();
    void startUp_data();
    void startUp();
};

namespace {

const QString ostrelClass = QStringLiteral("ostrel");
const QString bareClass = QStringLiteral("baretray");
constexpr qint64 second = 1'000'000'000LL;

// What a program had ready when the press came: a first opening does the
// rest. Seen from outside: the menu window's CreateNotify on the X server,
// and the fonts mapped into the process (/proc/PID/maps).
struct ReadyAtPress
{
    bool window = false; // the menu window was made before the press
    int fontFiles = -1; // font files mapped
    int fontCaches = -1; // fontconfig's caches mapped: its database is loaded

    // Alike for a fair comparison: the window, the font database and the
    // menu's font in the same state.
    bool like(const ReadyAtPress &other) const
    {
        return window == other.window && (fontFiles > 0) == (other.fontFiles > 0)
            && (fontCaches > 0) == (other.fontCaches > 0);
    }
};

struct Opening
{
    qint64 mapped = -1; // press → MapNotify, ns
    qint64 listed = -1; // press → as tall as a full menu, ns
    int height = 0; // at the MapNotify
    ReadyAtPress ready; // with a process to look at
};

// How many font files and fontconfig caches the process has mapped.
QPair<int, int> mappedFonts(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (pid <= 0 || !maps.open(QIODevice::ReadOnly))
        return { -1, -1 };
    QSet<QByteArray> fonts, caches;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        if (path.contains("/fontconfig/"))
            caches.insert(path);
        else if (path.contains("/fonts/"))
            fonts.insert(path);
    }
    return { int(fonts.size()), int(caches.size()) };
}

// A pause after a menu closed: icewm's tray takes a click within about
// 150 ms of a menu closing as none.
void pace()
{
    QThread::msleep(300);
}

// Escape, once the program has handled its menu's showing (and so grabbed
// the keyboard): it answers a ping to the menu window only after that. Sent
// again should it still be lost.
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

// Presses on the icon, waits for the menu window and, with minHeight, for
// it to be that tall; closes it again with Escape.
std::optional<Opening> openAndClose(
    XEventClock &clock, const QPoint &icon, const QString &className, int minHeight, qint64 pid = 0)
{
    const QPair<int, int> fontsBefore = mappedFonts(pid);
    clock.drain();
    const qint64 pressed = clock.click(icon, 3);
    const auto menu = clock.waitForMenuMap(className, pressed + 15 * second);
    if (!menu) {
        qWarning("no %s menu mapped", qPrintable(className));
        return std::nullopt;
    }
    Opening opening;
    opening.mapped = menu->mappedAt - pressed;
    opening.height = menu->geometry.height();
    opening.ready = { menu->createdAt < pressed, fontsBefore.first, fontsBefore.second };
    if (minHeight > 0) {
        const auto listed
            = clock.waitForHeight(menu->window, minHeight, clock.now() + 120 * second);
        if (!listed)
            return std::nullopt;
        opening.listed = *listed - pressed;
    }
    if (!closeMenu(clock, menu->window)) {
        qWarning("the %s menu did not close", qPrintable(className));
        return std::nullopt;
    }
    if (pid > 0) {
        const QPair<int, int> fontsAfter = mappedFonts(pid);
        qInfo("  %s: %.1f ms, %d px tall; at the press: menu window %s, %d font files and %d "
              "fontconfig caches mapped; after the opening: %d and %d",
            qPrintable(className), opening.mapped / 1e6, opening.height,
            opening.ready.window ? "made before" : "not made yet", fontsBefore.first,
            fontsBefore.second, fontsAfter.first, fontsAfter.second);
    }
    pace();
    return opening;
}

// Waits until the process has used at most 20 ms of CPU in half a second
// (the probe's pings cost a little): its start-up work (the first rebuild,
// the folder watches) is over.
bool waitQuiet(qint64 pid, int timeoutMs)
{
    auto cpuTicks = [pid]() -> qint64 {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis; utime and stime
        // are the 14th and 15th of the whole line.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.value(11).toLongLong() + fields.value(12).toLongLong();
    };
    const qint64 quietTicks = 2 * ::sysconf(_SC_CLK_TCK) / 100;
    QElapsedTimer total;
    total.start();
    qint64 last = cpuTicks();
    while (total.elapsed() < timeoutMs) {
        QThread::msleep(500);
        const qint64 now = cpuTicks();
        if (now < 0)
            return false;
        if (now - last <= quietTicks)
            return true;
        last = now;
    }
    return false;
}

// Private memory (Private_Clean + Private_Dirty of smaps_rollup) and the
// resident set, in KB.
QPair<qint64, qint64> memoryKb(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return { -1, -1 };
    qint64 privateKb = 0, residentKb = 0;
    const QList<QByteArray> lines = rollup.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const qint64 value
            = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            privateKb += value;
        else if (line.startsWith("Rss:"))
            residentKb = value;
    }
    return { privateKb, residentKb };
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.value(values.size() / 2);
}

void report(const char *what, const QList<qint64> &ostrel, const QList<qint64> &bare)
{
    const double o = BenchSupport::medianMs(ostrel);
    const double b = BenchSupport::medianMs(bare);
    qInfo("%s: Ostrel %.1f ms, bare app %.1f ms (medians of %lld), ratio %.2f", what, o, b,
        qlonglong(ostrel.size()), b > 0 ? o / b : 0.0);
    QTest::setBenchmarkResult(b > 0 ? o / b : 0.0, QTest::Events);
}

int listRuns(const SimControl &sim)
{
    int runs = 0;
    const QList<SimControl::Call> calls = sim.calls();
    for (const SimControl::Call &call : calls)
        runs += call.args.value(0) == QLatin1String("list") ? 1 : 0;
    return runs;
}

void writeScene(E2eScene &scene, int machineCount, bool headless)
{
    const QList<VBoxFixture::Machine> machines = BenchSupport::machines(machineCount);
    BenchSupport::writeMachines(scene.fixture, machines);
    QJsonObject options;
    if (headless) {
        for (const VBoxFixture::Machine &machine : machines)
            options.insert(machine.uuid, QJsonObject { { "VMHeadless", true } });
    }
    OstrelApp::writeSettings(scene.fixture, QJsonObject { { "Machine Options", options } });
}

} // namespace

void bench_trayclick::menuOpening_data()
{
    QTest::addColumn<int>("listDelayMs");
    QTest::addColumn<bool>("duringStart");
    QTest::addColumn<bool>("cold");
    QTest::addColumn<QStringList>("bareAhead");
    QTest::newRow("list answers at once") << 0 << false << false << QStringList();
    QTest::newRow("list answers after 2 s") << 2000 << false << false << QStringList();
    QTest::newRow("while a 4 s start runs") << 0 << true << false << QStringList();
    // Ostrel elides its entries' titles with the menu's font as it makes
    // them, at start: its font database and menu font are loaded before any
    // press. A bare app that draws no text before its first opening loads
    // them at the press (tens of milliseconds here), which is no part of what is
    // compared, so its twin elides its titles as it makes them too.
    QTest::newRow("cold: list after 2 s, opened 0.2 s after the icon")
        << 2000 << false << true << QStringList { "fonts" };
}

// Press → menu mapped, 20 machines with icons (a menu that fits the screen),
// 8 rounds (or OSTREL_BENCH_ROUNDS, if more); cold: each round starts both
// programs afresh and opens their menus 0.2 s after their icons dock, and
// checks that both had the same things ready at the press.
void bench_trayclick::menuOpening()
{
    QFETCH(int, listDelayMs);
    QFETCH(bool, duringStart);
    QFETCH(bool, cold);
    QFETCH(QStringList, bareAhead);
    // To see what each piece of readiness is worth: the bare app's words
    // (baretray/main.cpp; "none" for nothing) instead of the row's.
    const QString aheadOverride = qEnvironmentVariable("OSTREL_BARETRAY_AHEAD");
    if (cold && !aheadOverride.isEmpty()) {
        bareAhead = aheadOverride.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bareAhead.removeAll(QStringLiteral("none"));
    }
    const int machineCount = 20;
    // More rounds, to tell a small difference from the load's noise.
    const int rounds = std::max(8, qEnvironmentVariableIntValue("OSTREL_BENCH_ROUNDS"));
    E2eScene scene;
    writeScene(scene, machineCount, true);
    QString error;
    QVERIFY2(scene.session.start(&error), qPrintable(error));
    XEventClock clock(scene.session.display());
    QVERIFY2(clock.isValid(), "no XTEST on the X server");
    const QStringList bareArgs = QStringList { QString::number(machineCount) } + bareAhead;
    QProcess *bare = nullptr;
    if (!cold) {
        QVERIFY2(scene.app.start(&error), qPrintable(error));
        bare = scene.session.startClient(
            QStringLiteral(OSTREL_BARETRAY), bareArgs, scene.app.environment());
        QVERIFY(
            X11Session::waitFor([&] { return scene.session.findTrayIcon(bareClass).has_value(); },
                OstrelApp::timeoutMs));
    }
    scene.sim.setConfig({ { "listDelayMs", listDelayMs }, { "startDelayMs", 4000 } });

    // Starts a program and waits for its icon to dock, then 0.2 s more, as
    // timed from the X server's ReparentNotify.
    struct Launched
    {
        QProcess *process = nullptr;
        QPoint icon;
    };
    auto launch = [&](const QString &program, const QStringList &args,
                      const QString &className) -> std::optional<Launched> {
        clock.drain();
        const qint64 started = clock.now();
        QProcess *process = scene.session.startClient(program, args, scene.app.environment());
        if (!clock.waitForDock(className, started + 30 * second))
            return std::nullopt;
        const qint64 dockedAt = clock.now();
        // Shown (mapped in the tray) once the program gets to it.
        std::optional<X11Session::Window> icon;
        X11Session::waitFor(
            [&] { return (icon = scene.session.findTrayIcon(className)).has_value(); }, 30000);
        if (!icon)
            return std::nullopt;
        const qint64 left = dockedAt + second / 5 - clock.now();
        if (left > 0)
            QThread::usleep(quint64(left / 1000));
        return Launched { process, icon->geometry.center() };
    };

    QList<qint64> ostrel, plain;
    int bareHeight = 0;
    int openings = 0;
    int shortMenus = 0;
    int unlike = 0;
    const int listsBefore = listRuns(scene.sim);
    for (int round = 0; round < rounds; ++round) {
        QPoint bareIcon, ownIcon;
        std::optional<Launched> bareRun, ownRun;
        if (cold) {
            bareRun = launch(QStringLiteral(OSTREL_BARETRAY), bareArgs, bareClass);
            QVERIFY(bareRun);
            bareIcon = bareRun->icon;
        } else {
            const auto icon = scene.session.findTrayIcon(bareClass);
            QVERIFY(icon);
            bareIcon = icon->geometry.center();
        }
        const auto theirs
            = openAndClose(clock, bareIcon, bareClass, 0, cold ? bareRun->process->processId() : 0);
        QVERIFY(theirs);
        bareHeight = std::max(bareHeight, theirs->height);
        plain << theirs->mapped;

        if (cold) {
            ownRun = launch(OstrelApp::installedProgram(), {}, ostrelClass);
            QVERIFY(ownRun);
            ownIcon = ownRun->icon;
        } else {
            if (duringStart) {
                // Start machine `round` from the menu (not timed).
                const auto menu = scene.app.openMenu(3);
                QVERIFY(menu);
                const int entryHeight = menu->geometry.height() / (machineCount + 4);
                const QPoint entry = OstrelApp::firstEntry(*menu) + QPoint(0, round * entryHeight);
                QVERIFY(scene.session.click(entry));
                QVERIFY(scene.app.waitMenuClosed());
                pace();
                ++openings;
            }
            const auto icon = scene.app.trayIcon();
            QVERIFY(icon);
            ownIcon = icon->geometry.center();
        }
        const auto own
            = openAndClose(clock, ownIcon, ostrelClass, 0, cold ? ownRun->process->processId() : 0);
        QVERIFY(own);
        ++openings;
        ostrel << own->mapped;
        qInfo("  round %d: Ostrel %.2f ms, bare app %.2f ms (press to MapNotify)", round,
            own->mapped / 1e6, theirs->mapped / 1e6);
        // The entries are there: Ostrel's menu has more fixed entries than
        // the bare app's, so a menu with every machine is at least as tall.
        shortMenus += own->height < bareHeight ? 1 : 0;
        if (cold) {
            unlike += own->ready.like(theirs->ready) ? 0 : 1;
            X11Session::stopClient(ownRun->process);
            X11Session::stopClient(bareRun->process);
        }
    }
    if (duringStart) {
        int starts = 0;
        for (const SimControl::Call &call : scene.sim.calls())
            starts += call.args.value(0) == QLatin1String("startvm") ? 1 : 0;
        QVERIFY(starts >= 1);
    }
    report(QTest::currentDataTag(), ostrel, plain);
    if (cold)
        qInfo("  the bare app: baretray %s", qPrintable(bareArgs.join(QLatin1Char(' '))));
    if (!cold && openings > 0)
        qInfo("  tool runs (list) per opening: %.2f",
            double(listRuns(scene.sim) - listsBefore) / openings);
    QVERIFY2(shortMenus == 0,
        qPrintable(QStringLiteral("%1 of %2 openings showed a menu without the machines")
                       .arg(shortMenus)
                       .arg(rounds)));
    // A first opening's time is compared only between programs that had
    // the same things ready at the press.
    if (aheadOverride.isEmpty())
        QVERIFY2(unlike == 0,
            qPrintable(
                QStringLiteral("in %1 of %2 rounds the bare app had not the same things ready "
                               "at the press as Ostrel: the times compare unlike openings")
                    .arg(unlike)
                    .arg(rounds)));
    if (bare)
        X11Session::stopClient(bare);
}

void bench_trayclick::startUp_data()
{
    QTest::addColumn<int>("machineCount");
    QTest::newRow("1,000 machines") << 1000;
    QTest::newRow("10,000 machines") << 10000;
}

// Exec → a menu that lists the machines: the program is started, its menu
// opened as soon as its icon docks, and the clock stops when the menu is as
// tall as the bare app's with as many entries. The UI thread is probed from
// the docking until the program has been quiet for half a second with the
// menu open (the first rebuild landing in the open menu, the folder
// watches), and again after the menu closed; the memory is read then.
void bench_trayclick::startUp()
{
    QFETCH(int, machineCount);
    const int rounds = machineCount >= 10000 ? 2 : 4;
    E2eScene scene;
    writeScene(scene, machineCount, false);
    QString error;
    QVERIFY2(scene.session.start(&error), qPrintable(error));
    // The first run writes the menu order; every timed run finds it stored.
    QVERIFY2(scene.app.start(&error), qPrintable(error));
    QVERIFY(waitQuiet(scene.app.process()->processId(), 300000));
    X11Session::stopClient(scene.app.process());
    XEventClock clock(scene.session.display());
    QVERIFY2(clock.isValid(), "no XTEST on the X server");

    struct Run
    {
        qint64 listed = -1;
        double longestBlockMs = -1;
        int pings = 0;
        qint64 privateKb = -1, residentKb = -1;
    };
    int bareHeight = 0;
    auto run = [&](const QString &program, const QStringList &args,
                   const QString &className) -> std::optional<Run> {
        auto failed = [&](const char *step) {
            qWarning("%s: %s", qPrintable(className), step);
            return std::nullopt;
        };
        clock.drain();
        const qint64 started = clock.now();
        QProcess *process = scene.session.startClient(program, args, scene.app.environment());
        const auto docked = clock.waitForDock(className, started + 120 * second);
        if (!docked)
            return failed("no icon docked");
        UiThreadProbe probe(scene.session.display(), *docked);
        // Shown once the program's UI thread gets to it.
        std::optional<X11Session::Window> icon;
        X11Session::waitFor(
            [&] { return (icon = scene.session.findTrayIcon(className)).has_value(); }, 120000);
        if (!icon)
            return failed("no icon shown");
        clock.drain();
        const qint64 pressed = clock.click(icon->geometry.center(), 3);
        const auto menu = clock.waitForMenuMap(className, pressed + 120 * second);
        if (!menu)
            return failed("no menu mapped");
        // The bare app's menu, measured first, is the full one.
        const int wanted = bareHeight > 0 ? bareHeight * 9 / 10 : 1;
        const auto listed = clock.waitForHeight(menu->window, wanted, clock.now() + 300 * second);
        if (!listed)
            return failed("the menu never listed the machines");
        Run result;
        result.listed = *listed - started;
        if (bareHeight == 0)
            bareHeight = menu->geometry.height();
        if (!waitQuiet(process->processId(), 300000))
            return failed("never quiet with the menu open");
        if (!closeMenu(clock, menu->window))
            return failed("the menu did not close");
        if (!waitQuiet(process->processId(), 300000))
            return failed("never quiet after the menu closed");
        result.longestBlockMs = probe.stop();
        result.pings = probe.pings();
        const auto memory = memoryKb(process->processId());
        result.privateKb = memory.first;
        result.residentKb = memory.second;
        X11Session::stopClient(process);
        return result;
    };

    QList<qint64> ostrel, plain;
    QList<qint64> ownPrivate, barePrivate, ownResident, bareResident;
    double ownLongest = 0, bareLongest = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto theirs
            = run(QStringLiteral(OSTREL_BARETRAY), { QString::number(machineCount) }, bareClass);
        QVERIFY(theirs);
        const auto own = run(OstrelApp::installedProgram(), {}, ostrelClass);
        QVERIFY2(own, "Ostrel's menu never listed the machines");
        QVERIFY2(own->longestBlockMs >= 0 && theirs->longestBlockMs >= 0, "a ping went unanswered");
        plain << theirs->listed;
        ostrel << own->listed;
        ownLongest = std::max(ownLongest, own->longestBlockMs);
        bareLongest = std::max(bareLongest, theirs->longestBlockMs);
        ownPrivate << own->privateKb;
        barePrivate << theirs->privateKb;
        ownResident << own->residentKb;
        bareResident << theirs->residentKb;
        qInfo("  round %d: exec to listed %.0f / %.0f ms, longest UI block %.1f / %.1f ms "
              "(%d / %d pings), private %lld / %lld KB, resident %lld / %lld KB "
              "(Ostrel / bare)",
            round, own->listed / 1e6, theirs->listed / 1e6, own->longestBlockMs,
            theirs->longestBlockMs, own->pings, theirs->pings, own->privateKb, theirs->privateKb,
            own->residentKb, theirs->residentKb);
    }
    report("exec to a menu listing the machines", ostrel, plain);
    qInfo("  longest UI-thread block (ping round trip): Ostrel %.1f ms, bare app %.1f ms",
        ownLongest, bareLongest);
    qInfo("  private memory: Ostrel %.1f MB, bare app %.1f MB (%.2fx); resident %.1f / %.1f MB "
          "(%.2fx)",
        median(ownPrivate) / 1000.0, median(barePrivate) / 1000.0,
        double(median(ownPrivate)) / double(median(barePrivate)), median(ownResident) / 1000.0,
        median(bareResident) / 1000.0, double(median(ownResident)) / double(median(bareResident)));
}

int main(int argc, char *argv[])
{
    // Ten thousand machines' start-ups take longer than Qt Test's default
    // five minutes a function.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    QCoreApplication app(argc, argv);
    bench_trayclick test;
    return QTest::qExec(&test, argc, argv);
}
#include "bench_trayclick.moc"
