/*
 * Drives a MachineLogWatcher against real folders and checks when it reports a possible change and
 * which folders it holds watches on. The setup for each test writes two machines into a temporary
 * home and waits until the watches are in place, so anything a test does to the files afterwards
 * is an event the watcher can see. Tests then rename, write or create files, or run the simulator,
 * and wait on signal spies; a test of silence waits for a timeout. One test swaps in its own
 * add-watch function to act out a system that runs out of watches.
 */
#include "MachineLogWatcher.h"
#include "SimControl.h"
#include "VBoxFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <sys/inotify.h>

// The folder watch that tells of starts and stops made outside Ostrel:
// real files in a temporary home, and the simulator starting and stopping
// machines as VirtualBox would.
class tst_MachineLogWatcher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void watchesExistingFoldersOnly();
    void logChangesGiveOneSignal_data();
    void logChangesGiveOneSignal();
    void writesIntoAnOpenLogAreNotSeen();
    void logsFolderMadeLaterIsWatched();
    void forgottenMachinesAreUnwatched();
    void settingsFileComingIsSeen();
    void simulatorStartAndStopAreSeen();
    void limitStopsTheAsking_data();
    void limitStopsTheAsking();

private:
    // A new watcher on m_files, once its watches are in place.
    bool startWatcher(FolderWatchWorker::AddWatch addWatch = {});
    // The index is the machine's place in m_files, which init() fills in the order of m_machines:
    // 0 is Alpha, 1 is Bravo.
    QString folder(int i) const { return QFileInfo(m_files.at(i)).absolutePath(); }
    QString log(int i) const { return folder(i) + QStringLiteral("/Logs/VBox.log"); }
    bool runTool(const QStringList &args);

    // Kept short because the tests wait in multiples of it: 4 x 50 = 200 ms for a burst to settle,
    // 6 x 50 = 300 ms to be satisfied that nothing came.
    static constexpr int settleMs = 50;
    std::unique_ptr<VBoxFixture> m_fixture;
    QList<VBoxFixture::Machine> m_machines;
    QStringList m_files;
    std::unique_ptr<SimControl> m_sim;
    std::unique_ptr<MachineLogWatcher> m_watcher;
};

void tst_MachineLogWatcher::init()
{
    m_fixture = std::make_unique<VBoxFixture>();
    m_machines = { VBoxFixture::machine(QStringLiteral("Alpha"), 1),
        VBoxFixture::machine(QStringLiteral("Bravo"), 2) };
    m_fixture->writeVirtualBox(m_machines);
    m_sim = std::make_unique<SimControl>(m_fixture->simStateDir());
    m_files.clear();
    for (const VBoxFixture::Machine &machine : std::as_const(m_machines))
        m_files << m_fixture->vboxHome() + QStringLiteral("/Machines/%1/%1.vbox").arg(machine.name);
    // Alpha has run before, Bravo never has.
    QVERIFY(QDir().mkpath(folder(0) + QStringLiteral("/Logs")));
    VBoxFixture::writeFile(log(0), "old run\n");
    QVERIFY(startWatcher());
}

bool tst_MachineLogWatcher::startWatcher(FolderWatchWorker::AddWatch addWatch)
{
    // Drop the old watcher first: assigning over it would build the new one while the old still
    // held its watches.
    m_watcher.reset();
    m_watcher = std::make_unique<MachineLogWatcher>(std::move(addWatch));
    m_watcher->setSettleTime(settleMs);
    // The spy has to exist before the list is handed over, and wait() runs the event loop that
    // lets the signal arrive. The result is false if no update comes within five seconds.
    QSignalSpy updated(m_watcher.get(), &MachineLogWatcher::watchesUpdated);
    m_watcher->setMachineFiles(m_files);
    return updated.wait(5000);
}

// Torn down in the reverse of init(): the watcher goes before the fixture whose folders it
// watches, so the end of the fixture can't reach it as an event.
void tst_MachineLogWatcher::cleanup()
{
    m_watcher.reset();
    m_sim.reset();
    m_fixture.reset();
}

bool tst_MachineLogWatcher::runTool(const QStringList &args)
{
    QProcess tool;
    tool.setProcessEnvironment(m_sim->environment());
    tool.start(SimControl::toolPath(), args);
    // True needs both an end within 15 seconds and exit code 0; a tool that couldn't be started
    // fails the first condition.
    return tool.waitForFinished(15000) && tool.exitCode() == 0;
}

void tst_MachineLogWatcher::watchesExistingFoldersOnly()
{
    // Both lists are sorted, so the test doesn't depend on the order in which watches were added.
    // Bravo's Logs/ is not expected, since init() made that folder for Alpha alone.
    QStringList watched = m_watcher->watchedFolders();
    watched.sort();
    QStringList expected { folder(0), folder(0) + QStringLiteral("/Logs"), folder(1) };
    expected.sort();
    QCOMPARE(watched, expected);
}

void tst_MachineLogWatcher::logChangesGiveOneSignal_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("start: log renamed, new log") << "rotate";
    QTest::newRow("start or stop: state saved in the settings file") << "settings";
}

void tst_MachineLogWatcher::logChangesGiveOneSignal()
{
    QFETCH(QString, change);
    QSignalSpy changed(m_watcher.get(), &MachineLogWatcher::machinesMayHaveChanged);
    if (change == QLatin1String("rotate")) {
        // Two changes in one Logs/ folder, the old log moved away and a new one created, which
        // have to come out as a single signal.
        QVERIFY(QFile::rename(log(0), log(0) + QStringLiteral(".1")));
        VBoxFixture::writeFile(log(0), "new run\n");
    } else {
        // VirtualBox saves a settings file beside it, then renames it over.
        VBoxFixture::writeFile(m_files.at(1) + QStringLiteral("-tmp"), "<VirtualBox/>");
        // QFile::rename() refuses to replace an existing file, so the old settings file has to go
        // first.
        QVERIFY(QFile::remove(m_files.at(1)));
        QVERIFY(QFile::rename(m_files.at(1) + QStringLiteral("-tmp"), m_files.at(1)));
    }
    QVERIFY(changed.wait(5000));
    // The burst settles into one signal.
    QTest::qWait(settleMs * 4);
    // The wait above ended at the first signal; the further 200 ms gave a second one time to show
    // up and spoil the count.
    QCOMPARE(changed.count(), 1);
}

void tst_MachineLogWatcher::writesIntoAnOpenLogAreNotSeen()
{
    QSignalSpy changed(m_watcher.get(), &MachineLogWatcher::machinesMayHaveChanged);
    QFile file(log(0));
    // The log exists already, so opening it for appending creates nothing. The flush after each
    // line sends 20 separate writes to the file instead of one at the close.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    for (int i = 0; i < 20; ++i) {
        file.write("a running machine logs a line\n");
        file.flush();
    }
    file.close();
    QVERIFY(!changed.wait(settleMs * 6));
}

void tst_MachineLogWatcher::logsFolderMadeLaterIsWatched()
{
    QSignalSpy changed(m_watcher.get(), &MachineLogWatcher::machinesMayHaveChanged);
    QVERIFY(QDir().mkpath(folder(1) + QStringLiteral("/Logs")));
    QVERIFY(changed.wait(5000));
    // The new folder must be under watch by the time the signal is out. Inotify doesn't look into
    // subfolders, so the log written next is noticed through this watch and not through the one on
    // Bravo's own folder.
    QVERIFY(m_watcher->watchedFolders().contains(folder(1) + QStringLiteral("/Logs")));
    VBoxFixture::writeFile(log(1), "first run\n");
    QVERIFY(changed.wait(5000));
}

void tst_MachineLogWatcher::forgottenMachinesAreUnwatched()
{
    QSignalSpy updated(m_watcher.get(), &MachineLogWatcher::watchesUpdated);
    m_watcher->setMachineFiles({ m_files.at(1) });
    QVERIFY(updated.wait(5000));
    QCOMPARE(m_watcher->watchedFolders(), QStringList { folder(1) });
    QSignalSpy changed(m_watcher.get(), &MachineLogWatcher::machinesMayHaveChanged);
    // A new name in Alpha's Logs/, a folder that was watched until the list was replaced. Silence
    // here shows the watch is really gone, not just missing from watchedFolders().
    VBoxFixture::writeFile(log(0) + QStringLiteral(".new"), "x");
    QVERIFY(!changed.wait(settleMs * 6));
}

void tst_MachineLogWatcher::simulatorStartAndStopAreSeen()
{
    QSignalSpy changed(m_watcher.get(), &MachineLogWatcher::machinesMayHaveChanged);
    const QString uuid = m_machines.at(1).uuid;
    QVERIFY(runTool(
        { QStringLiteral("startvm"), uuid, QStringLiteral("--type"), QStringLiteral("headless") }));
    QVERIFY(changed.wait(5000));
    QVERIFY(QFile::exists(log(1)));
    // Let the signals of the start run out before clearing the spy, so that the next one can be
    // put down to the power-off.
    QTest::qWait(settleMs * 4);
    changed.clear();
    QVERIFY(runTool({ QStringLiteral("controlvm"), uuid, QStringLiteral("poweroff") }));
    QVERIFY(changed.wait(5000));
}

// A system whose watches run out after a number: the first refusal ends the
// asking for good, is said once in the log, and the machines' folders come
// before any Logs/ folder.
void tst_MachineLogWatcher::limitStopsTheAsking_data()
{
    // Three folders exist to be watched: both machines' own and Alpha's Logs/. Even an allowance
    // of two therefore ends in a refusal.
    QTest::addColumn<int>("allowed");
    QTest::addColumn<QStringList>("watched"); // by index, "0/Logs" for a Logs/ folder
    QTest::newRow("none allowed") << 0 << QStringList {};
    QTest::newRow("one: the first machine's folder") << 1 << QStringList { "0" };
    QTest::newRow("two: both folders before any Logs/") << 2 << QStringList { "0", "1" };
}

void tst_MachineLogWatcher::limitStopsTheAsking()
{
    QFETCH(int, allowed);
    QFETCH(QStringList, watched);
    QAtomicInt asked = 0;
    auto refusing = [&asked, allowed](int fd, const char *path, std::uint32_t mask) {
        // fetchAndAddOrdered() returns the count before this call. With one allowed, the first
        // call sees 0 and goes through, the second sees 1 and is refused, and the count stands at
        // 2. ENOSPC is what inotify_add_watch() reports when the user's limit is reached.
        if (asked.fetchAndAddOrdered(1) >= allowed) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, path, mask);
    };
    // This line uses up one matching warning and fails the test if none comes; the next line makes
    // a further one a failure. Together they demand exactly one.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("limit on folder watches"));
    QTest::failOnWarning(QRegularExpression("limit on folder watches"));
    QVERIFY(startWatcher(refusing));
    QVERIFY(m_watcher->limitReached());
    // Counts machines' own folders, not Logs/: none allowed leaves 2 unwatched, one leaves 1, two
    // leave 0.
    QCOMPARE(m_watcher->unwatchedMachineFolders(), 2 - std::min(allowed, 2));
    QStringList expected;
    for (const QString &entry : std::as_const(watched))
        expected << folder(entry.left(1).toInt()) + entry.mid(1);
    QStringList now = m_watcher->watchedFolders();
    now.sort();
    QCOMPARE(now, expected);
    // The allowed calls plus the one that was refused; the same number is checked again at the end
    // to show that nothing was asked after it.
    QCOMPARE(asked.loadRelaxed(), allowed + 1);

    // No retries: not for a new list, not for a folder event, not for a
    // Logs/ folder that appears.
    QSignalSpy updated(m_watcher.get(), &MachineLogWatcher::watchesUpdated);
    // The same files once more: the watcher still answers with watchesUpdated, but without a new
    // request to the system.
    m_watcher->setMachineFiles(QStringList(m_files));
    QVERIFY(updated.wait(5000));
    QSignalSpy changed(m_watcher.get(), &MachineLogWatcher::machinesMayHaveChanged);
    QVERIFY(QDir().mkpath(folder(1) + QStringLiteral("/Logs")));
    // Seen where Bravo's folder is watched; its Logs/ is not asked for.
    if (watched.contains(QStringLiteral("1")))
        QVERIFY(changed.wait(5000));
    QCOMPARE(asked.loadRelaxed(), allowed + 1);
    QCOMPARE(m_watcher->watchedFolders().size(), watched.size());
}

// No VirtualBox yet: its settings folder and file come later, and each
// coming is seen; once the file is there its folder is left alone (the
// machines' folders tell of changes).
void tst_MachineLogWatcher::settingsFileComingIsSeen()
{
    const QString base = m_fixture->home() + QStringLiteral("/later");
    const QString folder = base + QStringLiteral("/VirtualBox");
    const QString file = folder + QStringLiteral("/VirtualBox.xml");
    QVERIFY(QDir().mkpath(base));
    m_watcher->setSettingsFile(file);
    // While the settings folder is missing, the folder above it is watched, as the coming of a
    // folder shows up in its parent. The watch moves one level down when the folder appears. The
    // value is read without a wait, so it must be set when setSettingsFile() returns.
    QCOMPARE(m_watcher->settingsFolderWatched(), base);

    QSignalSpy changed(m_watcher.get(), &MachineLogWatcher::machinesMayHaveChanged);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(changed.wait(5000));
    QCOMPARE(m_watcher->settingsFolderWatched(), folder);
    VBoxFixture::writeFile(file, "<VirtualBox/>");
    QVERIFY(changed.wait(5000));
    QVERIFY(m_watcher->settingsFolderWatched().isEmpty());
}

QTEST_GUILESS_MAIN(tst_MachineLogWatcher)
#include "tst_MachineLogWatcher.moc"
