/*
 * Times how long the status menu takes to catch up with the running machines when it is opened,
 * and checks by counting rebuilds that the intended path was measured. Two tests drive a
 * controller through the same opening sequence: one feeds it canned tool output held in memory,
 * the other lets it run the simulator as a process. Each does one untimed opening first, so the
 * timed ones start from a known running list. A third test times the bare simulator process with
 * no controller.
 */
#include "BenchSupport.h"
#include "ControllerHarness.h"
#include "core/ToolRunner.h"

#include <QMenu>
#include <QProcess>
#include <QtTest>

namespace {

const int machineCount = 50;

// Answers `list runningvms` (and its long form) at once with canned text, so
// that only Ostrel's own work is measured. With toggling on, machine 0 runs
// every other opening.
class CannedRunner : public ToolRunner
{
public:
    explicit CannedRunner(const QList<VBoxFixture::Machine> &machines)
    {
        // Every fifth machine counts as running: with 50 machines these are 0, 5, up to 45, ten in
        // all. The "other" texts leave out machine 0 and so list nine.
        for (int i = 0; i < machines.size(); i += 5) {
            const QString shortLine
                = QStringLiteral("\"%1\" {%2}\n").arg(machines[i].name, machines[i].uuid);
            // The negative field width pads on the right, so "Name:" takes 29 columns, its 5
            // characters and 24 spaces, before the value.
            const QString longBlock = QStringLiteral("%1%2\n%3%4\n%5running (since "
                                                     "2026-12-14T09:00:00.000000000)\n\n")
                                          .arg(QStringLiteral("Name:"), -29)
                                          .arg(machines[i].name)
                                          .arg(QStringLiteral("UUID:"), -29)
                                          .arg(machines[i].uuid)
                                          .arg(QStringLiteral("State:"), -29);
            m_base += shortLine;
            m_long += longBlock;
            if (i > 0) {
                m_other += shortLine;
                m_otherLong += longBlock;
            }
        }
    }
    ToolOutput run(const QStringList &args) override
    {
        ++calls;
        const bool longForm = args.contains(QStringLiteral("--long"));
        // The answer depends on the opening's number and not on the call count, so several calls
        // within one opening agree with each other.
        const bool other = toggling && (opening % 2 == 1);
        return longForm ? (other ? m_otherLong : m_long) : (other ? m_other : m_base);
    }
    bool toggling = false;
    int calls = 0;
    // Advanced by the test before each timed opening. The untimed one runs at 0 with machine 0
    // listed, so opening 1 drops it, opening 2 brings it back, and each differs from the one
    // before.
    int opening = 0;

private:
    QString m_base, m_other, m_long, m_otherLong;
};

// What happens between aboutToShow and the menu showing the fresh state
// (the menu itself shows at once).
void openMenu(VMAppController &controller, SettingsStore &store)
{
    controller.menuNeedsUpdate();
    BenchSupport::waitIdle(controller);
    BenchSupport::settle(store);
    // Asking for the size makes QMenu lay out its entries, which puts that work inside the
    // measured time.
    controller.statusMenu()->sizeHint();
}

} // namespace

// The time from aboutToShow to the menu being ready, 50 machines: Ostrel's
// own share (a runner that answers instantly) and end to end against the
// VirtualBox simulator, with and without a rebuild.
class bench_menuopen : public QObject
{
    Q_OBJECT

private slots:
    void ownShare_data() { cases(); }
    void ownShare();
    void endToEnd_data() { cases(); }
    void endToEnd();
    void simulatorRun();

private:
    void cases();
};

void bench_menuopen::cases()
{
    QTest::addColumn<bool>("rebuild");
    QTest::newRow("unchanged") << false;
    QTest::newRow("rebuild") << true;
}

void bench_menuopen::ownShare()
{
    QFETCH(bool, rebuild);
    ControllerHarness h;
    const auto machines = BenchSupport::machines(machineCount);
    BenchSupport::writeMachines(h.fixture, machines);
    // The services keep only this object's address. Declared before the controller, it is
    // destroyed after it.
    CannedRunner runner(machines);
    VMAppController::Services services;
    services.store = h.store.get();
    services.runner = &runner;
    services.prompts = &h.prompts;
    services.processLauncher = &h.launcher;
    services.settingsPath = h.fixture.settingsPath();
    services.osVersion = 0x1099;
    VMAppController controller(services);
    int rebuilds = 0;
    connect(&controller, &VMAppController::menuRebuilt, this, [&rebuilds] { ++rebuilds; });
    controller.setup();
    BenchSupport::waitIdle(controller);
    openMenu(controller, *h.store);
    runner.toggling = rebuild;
    // Setup and the untimed opening have already raised both counters; the checks below cover the
    // timed openings alone.
    rebuilds = 0;
    runner.calls = 0;
    int openings = 0;
    QBENCHMARK
    {
        ++runner.opening;
        ++openings;
        openMenu(controller, *h.store);
    }
    // Every opening asked the tool, and rebuilt exactly when the running
    // list changed.
    QVERIFY(runner.calls >= openings);
    QCOMPARE(rebuilds, rebuild ? openings : 0);
    QCOMPARE(controller.vmMenuItems().size(), machineCount);
}

void bench_menuopen::endToEnd()
{
    QFETCH(bool, rebuild);
    ControllerHarness h;
    const auto machines = BenchSupport::machines(machineCount);
    BenchSupport::writeMachines(h.fixture, machines);
    // Machine 5 stays on throughout, so the running list is never empty, whichever way machine 0
    // is switched.
    h.sim.setRunning(machines[5].uuid, true);
    VMAppController &controller = h.start();
    openMenu(controller, *h.store);
    const int before = h.rebuilds;

    // Interleaved with bare runs of the simulator, so that the load hits both
    // alike; the simulator's state changes between the timed parts.
    const int rounds = 60;
    bool running = false;
    QList<qint64> opening, bare;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        if (rebuild) {
            // Flipped before the timer starts: round 0 turns machine 0 on, round 1 off, so each of
            // the 60 openings finds a changed list.
            running = !running;
            h.sim.setRunning(machines[0].uuid, running);
        }
        timer.start();
        openMenu(controller, *h.store);
        opening << timer.nsecsElapsed();

        QProcess process;
        QProcessEnvironment environment = h.sim.environment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(environment);
        timer.start();
        process.start(
            SimControl::toolPath(), { QStringLiteral("list"), QStringLiteral("runningvms") });
        process.waitForFinished(-1);
        process.readAllStandardOutput();
        bare << timer.nsecsElapsed();
    }
    // One rebuild per round proves that no change was missed and none caused a second rebuild.
    QCOMPARE(h.rebuilds - before, rebuild ? rounds : 0);
    const double openingMs = BenchSupport::medianMs(opening);
    const double bareMs = BenchSupport::medianMs(bare);
    qInfo("median of %d openings: %.3f ms end to end, bare simulator run %.3f ms, "
          "difference %.3f ms",
        rounds, openingMs, bareMs, openingMs - bareMs);
    // Only the opening's median becomes the benchmark result; the bare run's figure goes to the
    // log line.
    QTest::setBenchmarkResult(openingMs, QTest::WalltimeMilliseconds);
}

// The environment is prepared once outside the loop, so an iteration covers creating the process,
// running it and reading its output. No machine is set running here, unlike in endToEnd.
void bench_menuopen::simulatorRun()
{
    VBoxFixture fixture;
    SimControl sim(fixture.simStateDir());
    BenchSupport::writeMachines(fixture, BenchSupport::machines(machineCount));
    QProcessEnvironment environment = sim.environment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QBENCHMARK
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(
            SimControl::toolPath(), { QStringLiteral("list"), QStringLiteral("runningvms") });
        process.waitForFinished(-1);
        process.readAllStandardOutput();
    }
}

OSTREL_BENCH_MAIN(bench_menuopen)
#include "bench_menuopen.moc"
