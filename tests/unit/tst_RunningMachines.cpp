/*
 * Checks how running machines are found from two sources: a process list, whose command lines give
 * a pid for each started machine, and the tool's long listing, which gives UUIDs and states. The
 * parsers get their text straight from table rows. The two functions that would start a process
 * get a fake launcher or runner instead, which hands back a prepared answer and records the call,
 * so that a test can check the result and the command together. The listing is first reduced to
 * lines such as "{uuid} paused", and the questions about one machine are then put to that reduced
 * text.
 */
#include "FakeLauncher.h"
#include "core/RunningMachines.h"

#include <QFile>
#include <QtTest>

using PidTable = RunningMachines::PidTable;
// Makes the type known to QVariant, through which the table's "tool" column stores and fetches it.
// The macro specialises a Qt template, so it has to stand outside the namespaces.
Q_DECLARE_METATYPE(ToolRunner::Outcome)

namespace {
const QString debian = QStringLiteral("623842dc-0947-4143-aa4e-7d180c5eb348");
const QString windows = QStringLiteral("0ac5b1ed-af7d-48ba-85e6-3ba7091d2d35");

// The pid comes with its own padding, since several rows are about the blanks in front of it.
QString vmLine(const QString &pid, const QString &tail)
{
    return pid + QStringLiteral(" /usr/lib/virtualbox/VirtualBoxVM ") + tail;
}

// Starts no process: it returns the outcome set beforehand and notes the arguments of each call.
class FakeRunner : public ToolRunner
{
public:
    ToolOutput run(const QStringList &arguments) override
    {
        // Going through runForOutcome() records the call here too, so the count in calls is right
        // whichever of the two the tested code uses.
        return runForOutcome(arguments).output;
    }
    Outcome runForOutcome(const QStringList &arguments) override
    {
        calls << arguments;
        return outcome;
    }
    Outcome outcome;
    QList<QStringList> calls;
};

// One machine's block of `list --long runningvms`, cut to a few lines.
QString block(const QString &name, const QString &uuid, const QString &state)
{
    // The three-argument arg() replaces the markers in one pass, so a name that itself contains %2
    // would stay as it is. The UUID appears twice, and the snapshot line brings a name and UUID of
    // its own; neither may add a machine to the reduced text.
    return QStringLiteral("Name:                        %1\n"
                          "Groups:                      /\n"
                          "UUID:                        %2\n"
                          "Hardware UUID:               %2\n"
                          "State:                       %3 (since 2026-12-14T10:00:00.000000000)\n"
                          "Snapshots:\n"
                          "   Name: Snap (UUID: 11111111-1111-1111-1111-111111111111)\n"
                          "\n")
        .arg(name, uuid, state);
}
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
};

void tst_RunningMachines::parsePidTable_data()
{
    QTest::addColumn<QString>("processList");
    QTest::addColumn<PidTable>("expected");

    QFile captured(QStringLiteral(OSTREL_FIXTURES_DIR "/ps-linux.txt"));
    // Without the fixture the row would have nothing to compare, so the whole program stops here.
    if (!captured.open(QIODevice::ReadOnly))
        qFatal("missing fixture ps-linux.txt");
    QTest::newRow("captured process list") << QString::fromUtf8(captured.readAll())
                                           << PidTable { { debian, "1204" }, { windows, "9870" } };

    // The leading space matters: the key after --startvm ends at " --", and this text supplies it.
    const QString tail = QStringLiteral(" --no-startvm-errormsgbox");
    QTest::newRow("header line") << QStringLiteral("  PID TTY          TIME CMD\n")
            + vmLine("  42", "--startvm " + debian + tail)
                                 << PidTable { { debian, "42" } };
    // The name in the comment contains a space, so the key cannot be found by counting fields; it
    // is what follows --startvm.
    QTest::newRow("leading spaces before the pid")
        << vmLine("    7", "--comment Debian 12 --startvm " + debian + tail)
        << PidTable { { debian, "7" } };
    QTest::newRow("option after the UUID")
        << vmLine("1", "--startvm " + debian + " --vrde config") << PidTable { { debian, "1" } };
    QTest::newRow("UUID at the end of the line")
        << vmLine("2", "--startvm " + debian) << PidTable { { debian, "2" } };
    QTest::newRow("trailing newline") << vmLine("2", "--startvm " + debian) + "\n"
                                      << PidTable { { debian, "2" } };
    // The first line names VirtualBoxVM only as part of a log file's name, the second runs it
    // without a machine. Neither gives an entry, and pid 12 is still found after them.
    QTest::newRow("VirtualBoxVM without --startvm is skipped, later lines still read")
        << "10 less /var/log/VirtualBoxVM.log\n11 /usr/lib/virtualbox/VirtualBoxVM --help\n"
            + vmLine("12", "--startvm " + windows + tail)
        << PidTable { { windows, "12" } };
    QTest::newRow("--startvm without VirtualBoxVM is skipped")
        << "5 /usr/lib/virtualbox/VBoxHeadless --comment Srv --startvm " + debian + " --vrde config"
        << PidTable();
    // The table keeps one pid for a key, so 200 replaces 100.
    QTest::newRow("duplicate key: the later line wins")
        << vmLine("100", "--startvm " + debian + tail) + "\n"
            + vmLine("200", "--startvm " + debian + tail)
        << PidTable { { debian, "200" } };
    // The search for the " --" that ends the key has to begin after --startvm. Begun at the start
    // of the line, it would stop inside the comment.
    QTest::newRow("name with \" --\" in the comment")
        << vmLine("3", "--comment Web --prod --startvm " + debian + tail)
        << PidTable { { debian, "3" } };
    // From "Web --prod --no-startvm-errormsgbox" the part before the first " --" is kept, which
    // gives the key "Web".
    QTest::newRow("started by a name that holds \" --\": cut at it") << vmLine(
        "4", "--startvm Web --prod --no-startvm-errormsgbox") << PidTable { { "Web", "4" } };
    // No space stands between the UUID and the second --startvm, so the cut at " --" does not
    // apply here and the repeated option itself has to end the key.
    QTest::newRow("second --startvm ends the key")
        << vmLine("6", "--startvm " + debian + "--startvm " + windows)
        << PidTable { { debian, "6" } };
    // Only spaces separate fields or are dropped, as in arrayFromString(), so the pid is the two
    // characters tab and 8.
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
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("paused");

    const QString twin = QStringLiteral("11111111-2222-3333-4444-555555555555");
    // Two blocks in one text show that a state is taken from the block of the machine asked about:
    // the first is running, the second paused.
    const QString both = block("Debian 12", debian, "running") + block("Twin", twin, "paused");
    QTest::newRow("running") << both << debian << true << false;
    QTest::newRow("paused") << both << twin << true << true;
    QTest::newRow("upper-case UUID asked") << both << twin.toUpper() << true << true;
    // The listed UUID is in capitals and the one asked for is not, so the comparison must not
    // depend on case.
    QTest::newRow("upper-case UUID listed")
        << block("Debian 12", debian.toUpper(), "running") << debian << true << false;
    QTest::newRow("a machine of the same name, another UUID")
        << block("Twin", twin, "running") << windows << false << false;
    QTest::newRow("renamed since: the UUID still matches")
        << block("Debian 13", debian, "running") << debian << true << false;
    // The name is the other UUID in braces, exactly the form used in the reduced text. Had the
    // name survived the reduction, the machine asked about would seem to run.
    QTest::newRow("a name that holds another machine's UUID")
        << block(QStringLiteral("{%1}").arg(windows), debian, "running") << windows << false
        << false;
    // The line reads "Name:" followed by "State: paused", so a state counts only where its label
    // begins the line.
    QTest::newRow("a name that looks like a state")
        << block("State: paused", debian, "running") << debian << true << false;
    // This form has no state. Being listed is enough to count as running, and without a state the
    // machine is not paused.
    QTest::newRow("short form, as for a machine VirtualBox cannot read")
        << QStringLiteral("\"<inaccessible>\" {%1}\n").arg(debian) << debian << true << false;
    QTest::newRow("short form with quotes and braces in the name")
        << QStringLiteral("\"Lab \"x\" {y}\" {%1}\n").arg(windows) << windows << true << false;
    // The wrapper's lines come before the first block and must neither end the parsing nor be
    // taken for a machine.
    QTest::newRow("a wrapper's warning first")
        << "WARNING: The character device /dev/vboxdrv does not exist.\n"
           "\t Please install the virtualbox-dkms package.\n\n"
            + block("Debian 12", debian, "running")
        << debian << true << false;
    QTest::newRow("block without a state") << "Name: A\nUUID: " + debian + "\n"
                                           << debian << true << false;
    // The text asked for is the same as the text listed, yet there is no match, because neither is
    // a UUID.
    QTest::newRow("not a UUID") << block("A", "623842dc-xxxx", "running") << "623842dc-xxxx"
                                << false << false;
    QTest::newRow("nothing runs") << QString() << debian << false << false;
}

void tst_RunningMachines::isRunning()
{
    QFETCH(QString, listing);
    QFETCH(QString, uuid);
    QFETCH(bool, running);
    QFETCH(bool, paused);
    // The listing is reduced once and both questions use the result. It must hold a text even for
    // an empty listing, since the last check dereferences it.
    const ToolOutput text = RunningMachines::runningText(listing);
    QCOMPARE(RunningMachines::isRunning(uuid, text), running);
    QCOMPARE(RunningMachines::isPaused(uuid, text), paused);
    // No machine is known by a name in the text: only UUIDs and states.
    QVERIFY(!text->contains('"'));
}

void tst_RunningMachines::arrayFromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("leading and doubled spaces")
        << "  one two  three" << QStringList { "one", "two", "three" };
    // A tab is no separator here: "a\tb c" gives two fields, not three.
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
    // The bytes C3 A9 are one accented letter in UTF-8, so this row also shows that a name outside
    // ASCII does not disturb the pid or the key.
    const QByteArray line = " 77 /usr/lib/virtualbox/VirtualBoxVM --comment Caf\xc3\xa9 --startvm "
        + debian.toUtf8() + " --no-startvm-errormsgbox\n";
    QTest::newRow("read") << true << line << PidTable { { debian, "77" } } << false;
    // The byte E9 followed by a line end is not valid UTF-8. One such line makes the whole result
    // empty, and the good entry with pid 77 is given up with it.
    QTest::newRow("not valid UTF-8") << true << line + "12 caf\xe9\n" << PidTable() << false;
    QTest::newRow("ps cannot run") << false << QByteArray() << PidTable() << false;
    // The line is the same as in the first row and could be parsed, but a list that was cut may
    // lack machines, so none of it is used.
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
    // Reaching the output cap stands for both ways of being cut short.
    launcher.answer.outputCapped = cutShort;

    // The arguments need no meaning, because no process runs; they only have to reach the launcher
    // unchanged.
    const RunningMachines::ProcessList list { QStringLiteral("/bin/ps"), { "-A", "-o", "x" } };
    QCOMPARE(RunningMachines::runningMachinePIDS(launcher, list), expected);
    QCOMPARE(launcher.calls.size(), 1);
    const FakeLauncher::Call call = launcher.calls.first();
    QCOMPARE(call.program, list.program);
    QCOMPARE(call.arguments, list.arguments);
    // The process list runs in our own environment; LC_ALL is left alone.
    QCOMPARE(call.environment, QProcessEnvironment::systemEnvironment());
    // Comes before the next two lines because they dereference the limits; a failed QVERIFY leaves
    // the function.
    QVERIFY(call.limits);
    QCOMPARE(call.limits->timeLimitMs, 30 * 1000);
    QCOMPARE(call.limits->outputCap, 4 * 1024 * 1024);
}

void tst_RunningMachines::runningMachines_data()
{
    using Outcome = RunningMachines::Listing::Outcome;
    // The alias above covers the listing's outcome only, so the tool's outcome is written out in
    // full.
    QTest::addColumn<ToolRunner::Outcome>("tool");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<ToolOutput>("text");

    ToolRunner::Outcome answered;
    answered.output = block("Debian 12", debian, "paused");
    QTest::newRow("answered") << answered << int(Outcome::Answered)
                              << ToolOutput(QStringLiteral("{%1} paused\n").arg(debian));
    ToolRunner::Outcome none;
    // A text that is set but empty means that nothing runs. The next row leaves the output unset,
    // and the two must stay distinct in the result.
    none.output = QString();
    QTest::newRow("nothing runs") << none << int(Outcome::Answered) << ToolOutput(QString());
    // The tool did not fail, so the outcome is Answered although there is no text. A caller
    // therefore has to look at the text as well as the outcome.
    ToolRunner::Outcome invalid;
    QTest::newRow("not valid UTF-8") << invalid << int(Outcome::Answered) << ToolOutput();
    ToolRunner::Outcome timedOut;
    timedOut.failed = timedOut.timedOut = true;
    timedOut.standardError = "did not finish";
    QTest::newRow("time limit") << timedOut << int(Outcome::Failed) << ToolOutput();
    // A copy of the good answer with the failure flag added: the output is there and must still
    // not be used.
    ToolRunner::Outcome refused = answered;
    refused.failed = true;
    QTest::newRow("refused, with output") << refused << int(Outcome::Failed) << ToolOutput();
    ToolRunner::Outcome missing;
    missing.output = QString();
    // Both flags are set, and the more specific one decides: the result is ToolMissing, not
    // Failed. The abandoned row below follows the same rule.
    missing.failed = missing.toolMissing = true;
    QTest::newRow("tool missing") << missing << int(Outcome::ToolMissing) << ToolOutput();
    ToolRunner::Outcome abandoned;
    abandoned.failed = abandoned.abandoned = true;
    QTest::newRow("abandoned") << abandoned << int(Outcome::Abandoned) << ToolOutput();
}

void tst_RunningMachines::runningMachines()
{
    QFETCH(ToolRunner::Outcome, tool);
    QFETCH(int, outcome);
    QFETCH(ToolOutput, text);
    FakeRunner runner;
    runner.outcome = tool;
    const RunningMachines::Listing listing = RunningMachines::runningMachines(runner);
    QCOMPARE(int(listing.outcome), outcome);
    QCOMPARE(listing.text, text);
    // Outcome has no value of its own for a time limit, so the flag and the tool's error text are
    // passed on beside it.
    QCOMPARE(listing.timedOut, tool.timedOut);
    QCOMPARE(listing.reason, tool.standardError);
    // One tool process tells both which machines run and which are paused.
    QCOMPARE(runner.calls, QList<QStringList>({ { "list", "--long", "runningvms" } }));
}

QTEST_GUILESS_MAIN(tst_RunningMachines)
#include "tst_RunningMachines.moc"
