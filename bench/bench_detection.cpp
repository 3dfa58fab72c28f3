/*
 * Times two things: turning listing text into running-machine answers, and starting a tool through
 * VBoxManageRunner. The parser benchmarks build their text in memory, with uuidFor() giving each
 * machine its identifier, and check the resulting counts after the timed loop. The process
 * benchmarks start the same trivial command either through a bare QProcess or through FastRunner.
 * Only runnerOverhead() compares the two and fails when the gap is too large.
 */
#include "core/QProcessLauncher.h"
#include "core/RunningMachines.h"
#include "core/SettingsStore.h"
#include "core/VBoxManageRunner.h"
#include "platform/HostConventions.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {
// Pads the number with zeros to eight decimal digits, so 50 gives
// 00000050-0947-4143-aa4e-7d180c5eb348 and different machines get different identifiers.
QString uuidFor(int number)
{
    return QStringLiteral("%1-0947-4143-aa4e-7d180c5eb348").arg(number, 8, 10, QLatin1Char('0'));
}

// Mostly ordinary processes, one in a hundred a machine window.
QString processList(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i) {
        if (i % 100 == 50)
            text += QStringLiteral("%1 /usr/lib/virtualbox/VirtualBoxVM --comment Machine %2 "
                                   "--startvm %3 --no-startvm-errormsgbox\n")
                        .arg(i + 1000, 5)
                        .arg(i)
                        .arg(uuidFor(i));
        else
            text += QStringLiteral("%1 /usr/lib/firefox-esr/firefox-esr -contentproc -childID %2 "
                                   "-isForBrowser -prefsLen 31090 -parentBuildID 20240101 tab\n")
                        .arg(i + 1000, 5)
                        .arg(i);
    }
    return text;
}

// Answers at once without a dialog, so a prompt can't stall a timed run.
class SilentPrompts : public UserPrompts
{
public:
    Answer showAlert(const Alert &) override { return Answer::Alternate; }
    std::optional<QString> chooseApplicationFolder() override { return std::nullopt; }
};

const QString fastTool = QStringLiteral("/bin/true");

// A runner on the fastest tool there is, with a store of its own.
struct FastRunner
{
    // The member order matters: the store is opened inside this folder, and the runner takes the
    // store, prompts and launcher declared before it. Destruction runs in reverse, so the runner
    // goes first and the folder last.
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settings
        = SettingsStore::openJsonFile(dir.filePath(QStringLiteral("ostrel.json")));
    SilentPrompts prompts;
    QProcessLauncher launcher;
    VBoxManageRunner runner { *settings, prompts, launcher, config() };

    static VBoxManageRunner::Config config()
    {
        VBoxManageRunner::Config config = HostConventions::runnerConfig();
        config.fixedToolPath = fastTool;
        return config;
    }
};
} // namespace

class bench_detection : public QObject
{
    Q_OBJECT

private slots:
    void parsePidTable();
    void runningTest();
    void bareProcess();
    void runnerProcess();
    void runnerOverhead();

private:
    ToolOutput runOnce(VBoxManageRunner &runner) { return runner.run({ QStringLiteral("list") }); }
    qint64 bareOnce();
};

void bench_detection::parsePidTable()
{
    const QString list = processList(2000);
    RunningMachines::PidTable table;
    QBENCHMARK
    {
        table = RunningMachines::parsePidTable(list);
    }
    QCOMPARE(table.size(), 20);
}

void bench_detection::runningTest()
{
    QString listing;
    QStringList uuids;
    for (int i = 0; i < 500; ++i) {
        uuids << uuidFor(i);
        listing += QStringLiteral("Name:            Machine %1\nUUID:            %2\n"
                                  "State:           running (since 2026-12-14)\n\n")
                       .arg(i)
                       .arg(uuids.last());
    }
    // Prepared once, outside the timed loop, so that the benchmark measures only the lookups.
    const ToolOutput output = RunningMachines::runningText(listing);
    int running = 0;
    // One pass is what a menu rebuild does: every machine against the text.
    QBENCHMARK
    {
        running = 0;
        for (const QString &uuid : std::as_const(uuids))
            running += RunningMachines::isRunning(uuid, output) ? 1 : 0;
    }
    // The listing gives all 500 machines as running, so each must match. The count starts again at
    // zero in each pass, or repeated passes would add up.
    QCOMPARE(running, 500);
}

// The time covers creating the QProcess, waiting without a limit (-1) and reading the output, but
// not destroying the object.
qint64 bench_detection::bareOnce()
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(fastTool, { QStringLiteral("list") });
    process.waitForFinished(-1);
    process.readAllStandardOutput();
    return timer.nsecsElapsed();
}

void bench_detection::bareProcess()
{
    QBENCHMARK
    {
        bareOnce();
    }
}

void bench_detection::runnerProcess()
{
    FastRunner fast;
    VBoxManageRunner &runner = fast.runner;
    ToolOutput output;
    QBENCHMARK
    {
        output = runOnce(runner);
    }
    QCOMPARE(output, ToolOutput(QString()));
}

void bench_detection::runnerOverhead()
{
    // Interleaved runs and medians, so that the machine's load hits both alike.
    FastRunner fast;
    VBoxManageRunner &runner = fast.runner;

    const int rounds = 300;
    QList<qint64> bare, full;
    for (int i = 0; i < rounds; ++i) {
        bare << bareOnce();
        QElapsedTimer timer;
        timer.start();
        runOnce(runner);
        full << timer.nsecsElapsed();
    }
    std::sort(bare.begin(), bare.end());
    std::sort(full.begin(), full.end());
    // With 300 sorted samples, index 150 is the upper of the two middle values; dividing by 1e6
    // turns nanoseconds into milliseconds.
    const double bareMs = bare.at(rounds / 2) / 1e6;
    const double fullMs = full.at(rounds / 2) / 1e6;
    qInfo("median of %d runs of %s: bare QProcess %.3f ms, runner %.3f ms, overhead %.3f ms",
        rounds, qPrintable(fastTool), bareMs, fullMs, fullMs - bareMs);
    // Compares medians, not pairs: 1.2 ms bare and 2.9 ms through the runner pass with 1.7 ms,
    // while 3.3 ms would fail.
    QVERIFY2(fullMs - bareMs < 2.0, "the runner adds more than 2 ms to a tool run");
}

QTEST_GUILESS_MAIN(bench_detection)
#include "bench_detection.moc"
