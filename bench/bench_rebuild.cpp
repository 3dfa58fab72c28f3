#include "BenchSupport.h"
#include "ControllerHarness.h"
#include "VMMenuItem.h"
#include "core/MachineListRebuild.h"
#include "core/SettingsKeys.h"
#include "core/VirtualBoxSettings.h"

#include <QFileInfo>
#include <QMenu>
#include <QtTest>
#include <algorithm>
#include <fcntl.h>
#include <pugixml.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    void ratiosToPugixml_data();
    void ratiosToPugixml();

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
        registry = VirtualBoxSettings::readRegistry(fixture.settingsPath(), nullptr);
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
    const QString first
        = h.fixture.vboxHome() + QStringLiteral("/Machines/Machine 0000/Machine 0000.vbox");
    QBENCHMARK
    {
        // Forgetting the stored order and options makes every machine new;
        // an empty parse cache makes every file read and parsed, as at a
        // start-up.
        h.store->remove(SettingsKeys::Machines);
        h.store->remove(SettingsKeys::MachineOptions);
        VirtualBoxSettings::sharedCache().clear();
        controller.update();
        BenchSupport::waitIdle(controller);
        BenchSupport::settle(*h.store);
    }
    QCOMPARE(controller.vmMenuItems().size(), machines);
    QCOMPARE(h.store->allMachineOptions().size(), machines);
    // Parsed afresh by the last round.
    QVERIFY(VirtualBoxSettings::sharedCache().contains(first));
    QVERIFY(h.prompts.alerts.isEmpty());
}

namespace {

// The floor, as tight as pugixml allows: VirtualBox.xml and every machine
// file opened, read whole into a reused buffer and parsed in place, each
// machine's name and UUID taken, nothing else: the same work as Ostrel's
// read of a file it has not seen.
bool readWhole(const char *path, std::vector<char> &buffer, size_t &size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return false;
    }
    buffer.resize(size_t(status.st_size) + 1);
    size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + size, buffer.size() - size);
        if (got <= 0)
            break;
        size += size_t(got);
        if (size == buffer.size())
            buffer.resize(buffer.size() * 2);
    }
    ::close(fd);
    return true;
}

int pugixmlAlone(const QString &settingsPath)
{
    std::vector<char> settingsBuffer, machineBuffer;
    size_t size = 0;
    if (!readWhole(QFile::encodeName(settingsPath).constData(), settingsBuffer, size))
        return -1;
    pugi::xml_document settings;
    if (!settings.load_buffer_inplace(settingsBuffer.data(), size))
        return -1;
    const std::string folder
        = QFile::encodeName(QFileInfo(settingsPath).path()).toStdString() + '/';
    int found = 0;
    pugi::xml_document machine;
    std::string path;
    for (const pugi::xml_node entry : settings.child("VirtualBox")
                                          .child("Global")
                                          .child("MachineRegistry")
                                          .children("MachineEntry")) {
        const char *src = entry.attribute("src").value();
        path = src[0] == '/' ? std::string(src) : folder + src;
        if (!readWhole(path.c_str(), machineBuffer, size)
            || !machine.load_buffer_inplace(machineBuffer.data(), size))
            continue;
        const pugi::xml_node element = machine.child("VirtualBox").child("Machine");
        found += *element.attribute("name").value() && *element.attribute("uuid").value();
    }
    return found;
}

template <typename Work> double medianMs(int rounds, Work work)
{
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

void bench_rebuild::ratiosToPugixml_data()
{
    QTest::addColumn<int>("machines");
    QTest::newRow("10") << 10;
    QTest::newRow("100") << 100;
    QTest::newRow("1000") << 1000;
    QTest::newRow("10000") << 10000;
}

// Ratios in one run, each figure the median of interleaved rounds:
//  core first   readRegistry with a cold parse cache + the order matched
//               afresh (the stored order in place, as at every start-up)
//  core steady  the same with the cache warm, no file changed, and the
//               match of the last rebuild at hand
//  whole first / steady   VMAppController::update(), menu entries included,
//               waited for (its reads run in the background)
void bench_rebuild::ratiosToPugixml()
{
    QFETCH(int, machines);
    const int rounds = machines >= 10000 ? 9 : machines >= 1000 ? 15 : 21;
    ControllerHarness h;
    BenchSupport::writeMachines(h.fixture, BenchSupport::machines(machines));
    VMAppController &controller = h.start();
    // The controller reads in the background: nothing may still run beside
    // a timed figure.
    BenchSupport::waitIdle(controller);
    BenchSupport::settle(*h.store);
    const QString settings = h.fixture.settingsPath();
    QCOMPARE(pugixmlAlone(settings), machines);

    VirtualBoxSettings::Cache cache;
    // A first rebuild matches afresh; a steady one may remember its match.
    MachineListRebuild steadyMatch;
    auto coreRebuild = [&](MachineListRebuild &match) {
        const auto registry = VirtualBoxSettings::readRegistry(settings, &cache);
        const auto result = match.rerun(*h.store, registry.machines, nullptr);
        if (result.newOrder.size() != machines)
            qFatal("rebuild lost machines");
    };
    // The steady read's floor: one stat per machine file (and VirtualBox.xml).
    QList<QByteArray> paths { QFile::encodeName(settings) };
    for (int i = 0; i < machines; ++i)
        paths << QFile::encodeName(h.fixture.vboxHome()
            + QStringLiteral("/Machines/Machine %1/Machine %1.vbox")
                  .arg(i, 4, 10, QLatin1Char('0')));
    auto statAll = [&paths] {
        int found = 0;
        struct stat status;
        for (const QByteArray &path : std::as_const(paths))
            found += ::stat(path.constData(), &status) == 0;
        return found;
    };
    QCOMPARE(statAll(), machines + 1);
    QList<double> floor, statFloor, coreFirst, coreSteady, registrySteady, wholeFirst, wholeSteady;
    for (int round = 0; round < rounds; ++round) {
        floor << medianMs(1, [&] { pugixmlAlone(settings); });
        statFloor << medianMs(1, [&] { statAll(); });
        coreFirst << medianMs(1, [&] {
            cache.clear();
            MachineListRebuild fresh;
            coreRebuild(fresh);
        });
        coreSteady << medianMs(1, [&] { coreRebuild(steadyMatch); });
        registrySteady << medianMs(1, [&] { VirtualBoxSettings::readRegistry(settings, &cache); });
        wholeFirst << medianMs(1, [&] {
            VirtualBoxSettings::sharedCache().clear();
            controller.update();
            BenchSupport::waitIdle(controller);
            BenchSupport::settle(*h.store);
        });
        wholeSteady << medianMs(1, [&] {
            controller.update();
            BenchSupport::waitIdle(controller);
            BenchSupport::settle(*h.store);
        });
    }
    auto median = [](QList<double> list) {
        std::sort(list.begin(), list.end());
        return list.at(list.size() / 2);
    };
    const double base = median(floor);
    const double stats = median(statFloor);
    qInfo("%5d machines: pugixml (tight) %.2f ms, one stat a file %.3f ms | core first %.2f ms "
          "(%.2fx pugixml), steady %.3f ms (%.3fx pugixml, %.2fx stat; registry alone %.3f ms, "
          "%.2fx stat) | whole first %.2f ms (%.2fx), steady %.2f ms (%.3fx)",
        machines, base, stats, median(coreFirst), median(coreFirst) / base, median(coreSteady),
        median(coreSteady) / base, median(coreSteady) / stats, median(registrySteady),
        median(registrySteady) / stats, median(wholeFirst), median(wholeFirst) / base,
        median(wholeSteady), median(wholeSteady) / base);
    QCOMPARE(controller.vmMenuItems().size(), machines);
}

OSTREL_BENCH_MAIN(bench_rebuild)
#include "bench_rebuild.moc"
