#include "FakeLauncher.h"
#include "core/RunningMachines.h"

#include <QFile>
#include <QtTest>

using PidTable = RunningMachines::PidTable;

namespace {
const QString debian = QStringLiteral("623842dc-0947-4143-aa4e-7d180c5eb348");
const QString windows = QStringLiteral("0ac5b1ed-af7d-48ba-85e6-3ba7091d2d35");

QString vmLine(const QString &pid, const QString &tail)
{
    return pid + QStringLiteral(" /usr/lib/virtualbox/VirtualBoxVM ") + tail;
}

class FakeRunner : public ToolRunner
{
public:
    ToolOutput run(const QStringList &arguments) override
    {
        calls << arguments;
        return arguments.contains("--long") ? longAnswer : answer;
    }
    ToolOutput answer;
    ToolOutput longAnswer = QString();
    QList<QStringList> calls;
};
} // namespace

class tst_RunningMachines : public QObject
{
    Q_OBJECT

private slots:
    void parsePidTable_data();
    void parsePidTable();
    void isRunning_data();
    void isRunning();
    void arrayFromString_data();
    void arrayFromString();
    void runningMachinePIDS_data();
    void runningMachinePIDS();
    void runningMachines_data();
    void runningMachines();
    void pausedMachines();
};

void tst_RunningMachines::parsePidTable_data()
{
    QTest::addColumn<QString>("processList");
    QTest::addColumn<PidTable>("expected");

    QFile captured(QStringLiteral(OSTREL_FIXTURES_DIR "/ps-linux.txt"));
    if (!captured.open(QIODevice::ReadOnly))
        qFatal("missing fixture ps-linux.txt");
    QTest::newRow("captured process list") << QString::fromUtf8(captured.readAll())
                                           << PidTable { { debian, "1204" }, { windows, "9870" } };

    const QString tail = QStringLiteral(" --no-startvm-errormsgbox");
    QTest::newRow("header line") << QStringLiteral("  PID TTY          TIME CMD\n")
            + vmLine("  42", "--startvm " + debian + tail)
                                 << PidTable { { debian, "42" } };
    QTest::newRow("leading spaces before the pid")
        << vmLine("    7", "--comment Debian 12 --startvm " + debian + tail)
        << PidTable { { debian, "7" } };
    QTest::newRow("option after the UUID")
        << vmLine("1", "--startvm " + debian + " --vrde config") << PidTable { { debian, "1" } };
    QTest::newRow("UUID at the end of the line")
        << vmLine("2", "--startvm " + debian) << PidTable { { debian, "2" } };
    QTest::newRow("trailing newline") << vmLine("2", "--startvm " + debian) + "\n"
                                      << PidTable { { debian, "2" } };
    QTest::newRow("VirtualBoxVM without --startvm is skipped, later lines still read")
        << "10 less /var/log/VirtualBoxVM.log\n11 /usr/lib/virtualbox/VirtualBoxVM --help\n"
            + vmLine("12", "--startvm " + windows + tail)
        << PidTable { { windows, "12" } };
    QTest::newRow("--startvm without VirtualBoxVM is skipped")
        << "5 /usr/lib/virtualbox/VBoxHeadless --comment Srv --startvm " + debian + " --vrde config"
        << PidTable();
    QTest::newRow("duplicate key: the later line wins")
        << vmLine("100", "--startvm " + debian + tail) + "\n"
            + vmLine("200", "--startvm " + debian + tail)
        << PidTable { { debian, "200" } };
    QTest::newRow("name with \" --\" in the comment")
        << vmLine("3", "--comment Web --prod --startvm " + debian + tail)
        << PidTable { { debian, "3" } };
    QTest::newRow("started by a name that holds \" --\": cut at it") << vmLine(
        "4", "--startvm Web --prod --no-startvm-errormsgbox") << PidTable { { "Web", "4" } };
    QTest::newRow("second --startvm ends the key")
        << vmLine("6", "--startvm " + debian + "--startvm " + windows)
        << PidTable { { debian, "6" } };
    QTest::newRow("tab stays in the pid field")
        << "\t8 VirtualBoxVM --startvm " + debian << PidTable { { debian, "\t8" } };
    QTest::newRow("empty list") << QString() << PidTable();
}

void tst_RunningMachines::parsePidTable()
{
    QFETCH(QString, processList);
    QFETCH(PidTable, expected);
    QCOMPARE(RunningMachines::parsePidTable(processList), expected);
}

void tst_RunningMachines::isRunning_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ToolOutput>("text");
    QTest::addColumn<bool>("expected");

    const ToolOutput list
        = QStringLiteral("\"Win 7\" {0ac5b1ed-af7d-48ba-85e6-3ba7091d2d35}\n"
                         "\"Debian 12\" {623842dc-0947-4143-aa4e-7d180c5eb348}\n"
                         "\"Lab \"Router\" copy\" {11111111-2222-3333-4444-555555555555}\n");
    QTest::newRow("running") << "Debian 12" << list << true;
    QTest::newRow("another name followed by a space and a digit") << "Win" << list << false;
    QTest::newRow("the longer name itself") << "Win 7" << list << true;
    QTest::newRow("letter case differs") << "debian 12" << list << false;
    QTest::newRow("quoted name inside another name") << "Router" << list << true;
    QTest::newRow("name without quotes in the text") << "Lab" << list << false;
    QTest::newRow("empty text") << "Debian 12" << ToolOutput(QString()) << false;
    QTest::newRow("absent text") << "Debian 12" << ToolOutput() << false;
    QTest::newRow("empty name, empty text") << "" << ToolOutput(QString()) << false;
}

void tst_RunningMachines::isRunning()
{
    QFETCH(QString, name);
    QFETCH(ToolOutput, text);
    QFETCH(bool, expected);
    QCOMPARE(RunningMachines::isRunning(name, text), expected);
}

void tst_RunningMachines::arrayFromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("leading and doubled spaces")
        << "  one two  three" << QStringList { "one", "two", "three" };
    QTest::newRow("tab stays inside a field") << "a\tb c" << QStringList { "a\tb", "c" };
    QTest::newRow("trailing spaces") << "pid  " << QStringList { "pid" };
    QTest::newRow("only spaces") << "   " << QStringList();
    QTest::newRow("empty") << "" << QStringList();
}

void tst_RunningMachines::arrayFromString()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(RunningMachines::arrayFromString(text), expected);
}

void tst_RunningMachines::runningMachinePIDS_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<PidTable>("expected");
    QTest::addColumn<bool>("cutShort"); // ended at its time limit or output cap
    const QByteArray line = " 77 /usr/lib/virtualbox/VirtualBoxVM --comment Caf\xc3\xa9 --startvm "
        + debian.toUtf8() + " --no-startvm-errormsgbox\n";
    QTest::newRow("read") << true << line << PidTable { { debian, "77" } } << false;
    QTest::newRow("not valid UTF-8") << true << line + "12 caf\xe9\n" << PidTable() << false;
    QTest::newRow("ps cannot run") << false << QByteArray() << PidTable() << false;
    QTest::newRow("cut short") << true << line << PidTable() << true;
}

void tst_RunningMachines::runningMachinePIDS()
{
    QFETCH(bool, started);
    QFETCH(QByteArray, output);
    QFETCH(PidTable, expected);
    QFETCH(bool, cutShort);
    FakeLauncher launcher;
    launcher.answer.started = started;
    launcher.answer.standardOutput = output;
    launcher.answer.outputCapped = cutShort;

    const RunningMachines::ProcessList list { QStringLiteral("/bin/ps"), { "-A", "-o", "x" } };
    QCOMPARE(RunningMachines::runningMachinePIDS(launcher, list), expected);
    QCOMPARE(launcher.calls.size(), 1);
    const FakeLauncher::Call call = launcher.calls.first();
    QCOMPARE(call.program, list.program);
    QCOMPARE(call.arguments, list.arguments);
    // The process list runs in our own environment; LC_ALL is left alone.
    QCOMPARE(call.environment, QProcessEnvironment::systemEnvironment());
    QVERIFY(call.limits);
    QCOMPARE(call.limits->timeLimitMs, 30 * 1000);
    QCOMPARE(call.limits->outputCap, 4 * 1024 * 1024);
}

void tst_RunningMachines::runningMachines_data()
{
    QTest::addColumn<ToolOutput>("answer");
    QTest::newRow("text") << ToolOutput(QStringLiteral("\"Debian 12\" {%1}\n").arg(debian));
    QTest::newRow("tool missing") << ToolOutput(QString());
    QTest::newRow("not valid UTF-8") << ToolOutput();
}

void tst_RunningMachines::runningMachines()
{
    QFETCH(ToolOutput, answer);
    FakeRunner runner;
    runner.answer = answer;
    QCOMPARE(RunningMachines::runningMachines(runner), answer);
    // The long list only when a machine runs, to tell the paused ones.
    QList<QStringList> calls { QStringList({ "list", "runningvms" }) };
    if (answer && RunningMachines::listsAnyMachine(*answer))
        calls << QStringList({ "list", "--long", "runningvms" });
    QCOMPARE(runner.calls, calls);
}

// What `list --long runningvms` prints per machine, cut to the lines that
// matter plus some that must not be taken for them.
void tst_RunningMachines::pausedMachines()
{
    const QString other = QStringLiteral("0ac5b1ed-af7d-48ba-85e6-3ba7091d2d35");
    const QString listing = QStringLiteral(
        "Name:                        Debian 12\n"
        "Groups:                      /\n"
        "UUID:                        %1\n"
        "Hardware UUID:               %1\n"
        "State:                       paused (since 2026-12-14T10:00:00.000000000)\n"
        "Snapshots:\n"
        "   Name: Snap (UUID: 11111111-1111-1111-1111-111111111111)\n"
        "\n"
        "Name:                        State: paused\n"
        "UUID:                        %2\n"
        "State:                       running (since 2026-12-14T10:00:00.000000000)\n")
                                .arg(debian.toUpper(), other);
    QCOMPARE(RunningMachines::pausedInListing(listing), QStringList({ debian }));

    FakeRunner runner;
    runner.answer
        = QStringLiteral("\"Debian 12\" {%1}\n\"State: paused\" {%2}\n").arg(debian, other);
    runner.longAnswer = listing;
    const ToolOutput text = RunningMachines::runningMachines(runner);
    QVERIFY(text->startsWith(*runner.answer));
    QVERIFY(RunningMachines::isPaused(debian, text));
    QVERIFY(RunningMachines::isPaused(debian.toUpper(), text));
    QVERIFY(!RunningMachines::isPaused(other, text));
    QVERIFY(RunningMachines::isRunning("Debian 12", text));
    QVERIFY(RunningMachines::isRunning("State: paused", text));
    // The running text changes with a pause alone, so the menu follows it.
    runner.longAnswer = QString(listing).replace("paused (since", "running (since");
    QVERIFY(RunningMachines::runningMachines(runner) != text);
    // A long list that cannot be had leaves the text as the tool gave it.
    runner.longAnswer = std::nullopt;
    QCOMPARE(RunningMachines::runningMachines(runner), runner.answer);
}

QTEST_GUILESS_MAIN(tst_RunningMachines)
#include "tst_RunningMachines.moc"
