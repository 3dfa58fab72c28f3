#include "BenchSupport.h"
#include "ControllerHarness.h"
#include "VMMenuItem.h"
#include "core/SettingsKeys.h"
#include "core/VirtualBoxSettings.h"

#include <QFileInfo>
#include <QMenu>
#include <QtTest>

// One whole menu rebuild (VirtualBox.xml and every machine file read, the
// stored order matched, entries made with their icons, the old entries
// deleted) at 10, 100 and 1,000 machines.
class bench_rebuild : public QObject
{
    Q_OBJECT

private slots:
    void readRegistry_data() { sizes(); }
    void readRegistry();
    void steadyRebuild_data() { sizes(); }
    void steadyRebuild();
    void firstRebuild_data() { sizes(); }
    void firstRebuild();

private:
    void sizes();
};

void bench_rebuild::sizes()
{
    QTest::addColumn<int>("machines");
    QTest::newRow("10") << 10;
    QTest::newRow("100") << 100;
    QTest::newRow("1000") << 1000;
}

void bench_rebuild::readRegistry()
{
    QFETCH(int, machines);
    VBoxFixture fixture;
    BenchSupport::writeMachines(fixture, BenchSupport::machines(machines));
    const QString first
        = fixture.vboxHome() + QStringLiteral("/Machines/Machine 0000/Machine 0000.vbox");
    QVERIFY(QFileInfo(first).size() >= 5 * 1024);
    VirtualBoxSettings::Registry registry;
    QBENCHMARK
    {
        registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
    }
    QCOMPARE(registry.machines.size(), machines);
    QVERIFY(!registry.error);
}

void bench_rebuild::steadyRebuild()
{
    QFETCH(int, machines);
    ControllerHarness h;
    BenchSupport::writeMachines(h.fixture, BenchSupport::machines(machines));
    VMAppController &controller = h.start();
    BenchSupport::waitIdle(controller);
    BenchSupport::settle(*h.store);
    QCOMPARE(h.store->machineOrder().size(), machines);
    QBENCHMARK
    {
        controller.update();
        BenchSupport::waitIdle(controller);
        BenchSupport::settle(*h.store);
    }
    QCOMPARE(controller.vmMenuItems().size(), machines);
    QCOMPARE(controller.statusMenu()->findChildren<VMMenuItem *>().size(), machines + 3);
    QVERIFY(h.prompts.alerts.isEmpty());
}

void bench_rebuild::firstRebuild()
{
    QFETCH(int, machines);
    ControllerHarness h;
    BenchSupport::writeMachines(h.fixture, BenchSupport::machines(machines));
    VMAppController &controller = h.start();
    BenchSupport::waitIdle(controller);
    BenchSupport::settle(*h.store);
    QBENCHMARK
    {
        // Forgetting the stored order and options makes every machine new.
        h.store->remove(SettingsKeys::Machines);
        h.store->remove(SettingsKeys::MachineOptions);
        controller.update();
        BenchSupport::waitIdle(controller);
        BenchSupport::settle(*h.store);
    }
    QCOMPARE(controller.vmMenuItems().size(), machines);
    QCOMPARE(h.store->allMachineOptions().size(), machines);
    QVERIFY(h.prompts.alerts.isEmpty());
}

OSTREL_BENCH_MAIN(bench_rebuild)
#include "bench_rebuild.moc"
