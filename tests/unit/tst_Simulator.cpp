/*
 * Runs the simulated VBoxManage tool as a real child process and checks its output, exit codes and
 * lasting effects byte by byte. Each test gets a fresh settings folder with three machines from
 * VBoxFixture and a SimControl bound to the state folder inside that fixture. A typical test sets
 * machine states and switches through SimControl, runs the tool through vbox(), then compares the
 * returned Result and reads the state back. The tool processes and the test share nothing but
 * files and the environment, so a state set by one call has to survive into the next. Tables of
 * rows in the _data methods feed the test methods of the same name.
 */
#include "SimControl.h"
#include "VBoxFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QtTest>
#include <memory>

namespace {
// What one run of the tool left behind. The two streams stay apart because several tests depend on
// which of them carries a message.
struct Result
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
};

// The numbers 1 to 3 have to match those given to VBoxFixture::machine() in init(), otherwise
// these ids name no registered machine.
const QString debian = VBoxFixture::uuidFor(1);
const QString windows = VBoxFixture::uuidFor(2);
const QString unicode = VBoxFixture::uuidFor(3);
// Holds spaces, quotes and braces, the characters that also delimit the fields of a list line, so
// a name that gets escaped or split shows up at once.
const QString windowsName = QStringLiteral("Win 10 \"Pro\" {x}");
const QString unicodeName = QStringLiteral("Ünïcode ✓");

// Returns the text before the first newline, without the newline itself. With no newline indexOf()
// gives -1 and QByteArray::left() then returns an empty array, so empty output and an unterminated
// line both come back empty.
QByteArray firstLine(const QByteArray &text)
{
    return text.left(text.indexOf('\n'));
}

// Builds one line as "list" prints it, for example "Debian 12" {uuid}, with the name left
// unescaped even when it contains quotes. Passing both values to a single arg() call keeps a "%2"
// inside a name from being replaced.
QByteArray listLine(const QString &name, const QString &uuid)
{
    return QStringLiteral("\"%1\" {%2}\n").arg(name, uuid).toUtf8();
}

// Expected standard output of a successful startvm. The argument appears in both lines exactly as
// it was typed on the command line, be it a name, a plain id or a braced one.
QByteArray started(const QString &arg)
{
    return QStringLiteral("Waiting for VM \"%1\" to power on...\nVM \"%1\" has been successfully "
                          "started.\n")
        .arg(arg)
        .toUtf8();
}

// Progress text that successful savestate and poweroff calls write to standard error, so a
// non-empty error stream does not by itself mean failure.
const QByteArray progress = "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n";

// The three states a test can put a machine in or read back. Paused counts as a form of running:
// setPower() and power() map it to the running flag plus the paused flag.
enum Power { Off, Running, Paused };
// Ways to break the settings on disk before the tool runs; asVirtualBox72Answers() carries them
// out.
enum class Damage { None, MachineFileGone, SettingsFileCorrupt };
} // namespace

// Lets the enums travel through QTest::addColumn() and QFETCH, which store values as meta types.
// The macros specialize a Qt template, so they have to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Power)
Q_DECLARE_METATYPE(Damage)

class tst_Simulator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every data row, not once per table. The _data
    // methods run before init(), so they must not touch m_home or m_sim and build their rows from
    // constants and static helpers.
    void init();
    void cleanup();

    void listRunningVms_data();
    void listRunningVms();
    void startVm_data();
    void startVm();
    void startVmErrors_data();
    void startVmErrors();
    void controlVm_data();
    void controlVm();
    void alreadyPausedTimesRunsOut();
    void outputSwitches();
    void asVirtualBox72Answers_data();
    void asVirtualBox72Answers();
    void machineReadableInfo_data();
    void machineReadableInfo();
    void callLog_data();
    void callLog();
    void concurrentCallsAllLand();
    void settingsFolder_data();
    void settingsFolder();
    void versionAndSyntax();
    void windowProcess();
    void windowEndsWithItsMachine();

private:
    // Shortcut for calls that need no changes to the environment. Tests that alter LC_ALL or
    // VBOX_USER_HOME pass their own copy to the other overload.
    Result vbox(const QStringList &arguments) { return vbox(arguments, m_sim->environment()); }
    Result vbox(const QStringList &arguments, const QProcessEnvironment &environment);
    void setPower(const QString &uuid, Power power);
    Power power(const QString &uuid) const;

    // Declared before m_sim because members are destroyed in reverse order: the control object
    // goes first, then the fixture whose folder it was given.
    std::unique_ptr<VBoxFixture> m_home;
    std::unique_ptr<SimControl> m_sim;
};

void tst_Simulator::init()
{
    m_home = std::make_unique<VBoxFixture>();
    // The order of this list is the registry order that the expected "list" output follows:
    // Debian, Windows, then the Unicode name.
    m_home->writeVirtualBox({ VBoxFixture::machine(QStringLiteral("Debian 12"), 1),
        VBoxFixture::machine(windowsName, 2), VBoxFixture::machine(unicodeName, 3) });
    m_sim = std::make_unique<SimControl>(m_home->simStateDir());
}

void tst_Simulator::cleanup()
{
    // Released before the fixture, since it was created with a folder path that the fixture handed
    // out.
    m_sim.reset();
    m_home.reset();
}

// Runs the tool once, blocking up to 15 seconds, and collects everything it wrote. The arguments
// go to the process as a list with no shell between, so quotes and spaces in machine names arrive
// unchanged.
Result tst_Simulator::vbox(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(SimControl::toolPath(), arguments);
    if (!process.waitForFinished(15000))
        qWarning() << "VBoxManage stand-in did not finish" << arguments;
    // A crashed process is reported as -1, which differs from the codes 0, 1 and 2 that the tests
    // expect, so a crash cannot pass for an ordinary failure.
    return Result { process.readAllStandardOutput(), process.readAllStandardError(),
        process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1 };
}

// Writes the state straight through SimControl without running the tool, so a test can start from
// a given state without depending on startvm or controlvm.
void tst_Simulator::setPower(const QString &uuid, Power power)
{
    // Running comes first for a paused machine, because power() reports Paused only for a machine
    // that is also running.
    m_sim->setRunning(uuid, power != Off);
    if (power == Paused)
        m_sim->setPaused(uuid, true);
}

// Reads the state back for comparison. The running flag is checked first, so a machine that is not
// running counts as Off whatever its paused flag says.
Power tst_Simulator::power(const QString &uuid) const
{
    if (!m_sim->isRunning(uuid))
        return Off;
    return m_sim->isPaused(uuid) ? Paused : Running;
}

void tst_Simulator::listRunningVms_data()
{
    // Each row needs three entries, because listRunningVms() indexes the list once per machine.
    QTest::addColumn<QList<Power>>("powers"); // debian, windows, unicode
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("none") << QList<Power> { Off, Off, Off } << QByteArray();
    QTest::newRow("one") << QList<Power> { Running, Off, Off } << listLine("Debian 12", debian);
    QTest::newRow("paused is listed")
        << QList<Power> { Off, Paused, Off } << listLine(windowsName, windows);
    // With states Paused, Off, Running the expected output is the Debian line followed by the
    // Unicode line: the stopped machine leaves no gap, and the order is that of the registry.
    QTest::newRow("registry order, raw names") << QList<Power> { Paused, Off,
        Running } << listLine("Debian 12", debian) + listLine(unicodeName, unicode);
}

void tst_Simulator::listRunningVms()
{
    QFETCH(QList<Power>, powers);
    QFETCH(QByteArray, expected);
    const QStringList uuids { debian, windows, unicode };
    for (int i = 0; i < uuids.size(); ++i)
        setPower(uuids.at(i), powers.at(i));

    // The whole output is compared, so order, quoting and the final newline matter. When nothing
    // runs, the expected output is empty rather than a message.
    const Result result = vbox({ "list", "runningvms" });
    QCOMPARE(result.out, expected);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
}

void tst_Simulator::startVm_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Kept apart from uuid because the tool echoes what was typed. In the braced uppercase row the
    // messages show the braced uppercase form, while the state is looked up under the plain id.
    QTest::addColumn<QString>("shownArg");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<bool>("windowed");

    QTest::newRow("headless") << QStringList { "startvm", debian, "--type", "headless" } << debian
                              << debian << false;
    QTest::newRow("type first") << QStringList { "startvm", "--type", "vrdp", windows } << windows
                                << windows << false;
    QTest::newRow("by name") << QStringList { "startvm", unicodeName, "--type=headless" }
                             << unicodeName << unicode << false;
    QTest::newRow("braced uppercase uuid")
        << QStringList { "startvm", "{" + debian.toUpper() + "}", "--type", "headless" }
        << "{" + debian.toUpper() + "}" << debian << false;
    QTest::newRow("gui") << QStringList { "startvm", debian, "--type", "gui" } << debian << debian
                         << true;
    // Without --type a window is expected, just as with "gui"; the headless and vrdp rows expect
    // none.
    QTest::newRow("default front end")
        << QStringList { "startvm", windows } << windows << windows << true;
}

void tst_Simulator::startVm()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shownArg);
    QFETCH(QString, uuid);
    QFETCH(bool, windowed);

    const Result result = vbox(arguments);
    QCOMPARE(result.out, started(shownArg));
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(power(uuid), Running);
    // A window pid of 0 means that no window process belongs to the machine, so this compares
    // whether there is a window with what the row expects.
    QCOMPARE(m_sim->windowPid(uuid) != 0, windowed);
    // A second process must see the machine as running, which shows that the start was stored and
    // did not end with the first call.
    QVERIFY(vbox({ "list", "runningvms" }).out.contains(uuid.toUtf8()));
}

void tst_Simulator::startVmErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<bool>("alreadyRunning");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("firstErrorLine");
    QTest::addColumn<int>("exitCode");

    // Number 99 lies outside the three registered machines, so the id is well formed but unknown.
    const QString unknown = VBoxFixture::uuidFor(99);
    const QStringList startDebian { "startvm", debian, "--type", "headless" };
    // firstLine() drops the newline, so it is put back. The result is the "Waiting for VM" line
    // alone, as printed when a start gets under way and then fails.
    const QByteArray waiting = firstLine(started(debian)) + '\n';

    QTest::newRow("unknown uuid")
        << QStringList { "startvm", unknown } << QJsonObject() << false << QByteArray()
        << "VBoxManage: error: Could not find a registered machine with UUID {" + unknown.toUtf8()
            + "}"
        << 1;
    QTest::newRow("unknown name")
        << QStringList { "startvm", "Nope" } << QJsonObject() << false << QByteArray()
        << QByteArray("VBoxManage: error: Could not find a registered machine named 'Nope'") << 1;
    QTest::newRow("already running")
        << startDebian << QJsonObject() << true << QByteArray()
        << QByteArray("VBoxManage: error: The machine 'Debian 12' is already locked by a session "
                      "(or being locked or unlocked)")
        << 1;
    QTest::newRow("bad front end")
        << QStringList { "startvm", debian, "--type", "foo" } << QJsonObject() << false
        << QByteArray() << QByteArray("VBoxManage: error: Invalid frontend name: 'foo'") << 1;
    QTest::newRow("modern failure")
        << startDebian << QJsonObject { { "failStart", "modern" } } << false << waiting
        << QByteArray("VBoxManage: error: The virtual machine 'Debian 12' has terminated "
                      "unexpectedly during startup with exit code 1 (0x1)")
        << 1;
    // This failure leaves standard error empty and exits with 0. A caller can recognise it only by
    // the text on standard output, or by the machine not running afterwards.
    QTest::newRow("old failure on stdout, exit 0")
        << startDebian << QJsonObject { { "failStart", "old" } } << false
        << QByteArray("ERROR: Virtual machine 'Debian 12' has terminated unexpectedly during "
                      "startup\nDetails: code NS_ERROR_FAILURE (0x80004005), component Machine, "
                      "interface IMachine, callee nsISupports\n")
        << QByteArray() << 0;
}

void tst_Simulator::startVmErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QJsonObject, config);
    QFETCH(bool, alreadyRunning);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, firstErrorLine);
    QFETCH(int, exitCode);
    m_sim->setConfig(config);
    if (alreadyRunning)
        m_sim->setRunning(debian, true);

    const Result result = vbox(arguments);
    QCOMPARE(result.out, out);
    QCOMPARE(firstLine(result.err), firstErrorLine);
    // Every line on standard error has to carry the prefix, not just the first. Splitting text
    // that ends in a newline yields a last empty piece, hence the test for empty lines.
    for (const QByteArray &line : result.err.split('\n'))
        QVERIFY2(line.isEmpty() || line.startsWith("VBoxManage: error: "), line.constData());
    QCOMPARE(result.exitCode, exitCode);
    // A refused start must leave the state as it was: still running if it was running before,
    // otherwise off and, as checked next, without a window.
    QCOMPARE(power(debian), alreadyRunning ? Running : Off);
    QCOMPARE(m_sim->windowPid(debian), qint64(0));
}

void tst_Simulator::controlVm_data()
{
    QTest::addColumn<Power>("before");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QByteArray>("out");
    // First line of standard error, which for successful savestate and poweroff rows is the
    // progress line and not an error.
    QTest::addColumn<QByteArray>("firstErrorLine");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<Power>("after");

    // Trimmed because firstLine() returns the line without its newline; the untrimmed constant
    // would never match.
    const QByteArray progressLine = progress.trimmed();
    const QByteArray alreadyPaused("VBoxManage: error: Already paused");
    // Switch that makes the tool answer "Already paused" to a paused machine. The last four rows
    // mark its limits: it blocks savestate and acpipowerbutton, but not resume, and it has no
    // effect on a running machine.
    const QJsonObject answer { { "alreadyPausedAnswer", true } };

    QTest::newRow("savestate") << Running << debian << "savestate" << QJsonObject() << QByteArray()
                               << progressLine << 0 << Off;
    QTest::newRow("poweroff by name")
        << Running << "Debian 12"
        << "poweroff" << QJsonObject() << QByteArray() << progressLine << 0 << Off;
    QTest::newRow("acpipowerbutton") << Running << debian << "acpipowerbutton" << QJsonObject()
                                     << QByteArray() << QByteArray() << 0 << Off;
    QTest::newRow("pause") << Running << debian << "pause" << QJsonObject() << QByteArray()
                           << QByteArray() << 0 << Paused;
    QTest::newRow("resume") << Paused << debian << "resume" << QJsonObject() << QByteArray()
                            << QByteArray() << 0 << Running;
    // Saving a paused machine normally succeeds. The same call with the switch on, further down,
    // is refused and leaves the machine paused.
    QTest::newRow("savestate when paused") << Paused << debian << "savestate" << QJsonObject()
                                           << QByteArray() << progressLine << 0 << Off;
    QTest::newRow("resume when running")
        << Running << debian << "resume" << QJsonObject() << QByteArray()
        << QByteArray("VBoxManage: error: Cannot resume the machine as it is not paused "
                      "(machine state: Running)")
        << 1 << Running;
    QTest::newRow("pause when paused") << Paused << debian << "pause" << QJsonObject()
                                       << QByteArray() << alreadyPaused << 1 << Paused;
    QTest::newRow("acpipowerbutton when paused")
        << Paused << debian << "acpipowerbutton" << QJsonObject() << QByteArray()
        << QByteArray("VBoxManage: error: Invalid machine state: Paused") << 1 << Paused;
    QTest::newRow("not running") << Off << debian << "poweroff" << QJsonObject() << QByteArray()
                                 << "VBoxManage: error: Machine '" + debian.toUtf8()
            + "' is not currently running."
                                 << 1 << Off;
    QTest::newRow("unknown machine")
        << Off << "Nope"
        << "poweroff" << QJsonObject() << QByteArray()
        << QByteArray("VBoxManage: error: Could not find a registered machine named 'Nope'") << 1
        << Off;
    // With the switch on, the message is expected on both streams, with its newline on standard
    // output. The plain "pause when paused" row expects it on standard error alone.
    QTest::newRow("already paused switch: savestate")
        << Paused << debian << "savestate" << answer << alreadyPaused + '\n'
        << alreadyPaused << 1 << Paused;
    QTest::newRow("already paused switch: acpipowerbutton")
        << Paused << debian << "acpipowerbutton" << answer << alreadyPaused + '\n'
        << alreadyPaused << 1 << Paused;
    QTest::newRow("already paused switch: resume still works")
        << Paused << debian << "resume" << answer << QByteArray() << QByteArray() << 0 << Running;
    QTest::newRow("already paused switch: running machine")
        << Running << debian << "poweroff" << answer << QByteArray() << progressLine << 0 << Off;
}

void tst_Simulator::controlVm()
{
    QFETCH(Power, before);
    QFETCH(QString, target);
    QFETCH(QString, action);
    QFETCH(QJsonObject, config);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, firstErrorLine);
    QFETCH(int, exitCode);
    QFETCH(Power, after);
    setPower(debian, before);
    // A bystander that must still be running at the end, which catches an action that hits more
    // machines than its target.
    setPower(windows, Running);
    m_sim->setConfig(config);

    const Result result = vbox({ "controlvm", target, action });
    QCOMPARE(result.out, out);
    QCOMPARE(firstLine(result.err), firstErrorLine);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(power(debian), after);
    QCOMPARE(power(windows), Running);
}

// Checks that the refusals are counted across separate processes. With a limit of 2, the first and
// second savestate exit with 1 and leave the machine paused; the third exits with 0 and turns it
// off.
void tst_Simulator::alreadyPausedTimesRunsOut()
{
    m_sim->setConfig({ { "alreadyPausedAnswer", true }, { "alreadyPausedTimes", 2 } });
    setPower(debian, Paused);
    for (int i = 0; i < 2; ++i) {
        const Result refused = vbox({ "controlvm", debian, "savestate" });
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.out, QByteArray("VBoxManage: error: Already paused\n"));
        QCOMPARE(power(debian), Paused);
    }
    const Result done = vbox({ "controlvm", debian, "savestate" });
    QCOMPARE(done.exitCode, 0);
    QCOMPARE(done.err, progress);
    QCOMPARE(power(debian), Off);
}

void tst_Simulator::outputSwitches()
{
    setPower(debian, Running);
    m_sim->setConfig({ { "invalidUtf8", true } });
    const Result invalid = vbox({ "list", "runningvms" });
    // The valid line has to come first and intact, with the broken bytes after it, so a reader can
    // still find the machine.
    QVERIFY(invalid.out.startsWith(listLine("Debian 12", debian)));
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts lazily: the conversion happens when its result is assigned to a
    // QString. Without this assignment hasError() would have nothing to report yet.
    const QString decoded = decoder(invalid.out);
    QVERIFY(decoder.hasError());
    QVERIFY(decoded.contains(QChar::ReplacementCharacter));
    QCOMPARE(invalid.exitCode, 0);

    // Replaces the earlier switches as a whole: the output below has to end with the plain list
    // line again, with no broken bytes behind it.
    m_sim->setConfig({ { "wrapperWarning", true } });
    // Debian's wrapper script, as VirtualBox 7.2.22 ships it: five lines on
    // standard output, tab-indented, before the command's own output.
    const QByteArray banner = "WARNING: The character device /dev/vboxdrv does not exist.\n"
                              "\t Please install the virtualbox-dkms package and the appropriate\n"
                              "\t headers, most likely linux-headers-";
    // The banner is matched at its start and its end, leaving open the text that follows
    // "linux-headers-".
    const Result listed = vbox({ "list", "runningvms" });
    QVERIFY(listed.out.startsWith(banner));
    QVERIFY(listed.out.endsWith(".\n\n"
        + QByteArray("\t You will not be able to start VMs until this problem is fixed.\n")
        + listLine("Debian 12", debian)));
    // Five newlines from the banner, counting its blank line, and one from the single running
    // machine.
    QCOMPARE(listed.out.count('\n'), 6);
    // The banner precedes the output of startvm as well, and the call still succeeds.
    const Result start = vbox({ "startvm", windows, "--type", "headless" });
    QVERIFY(start.out.startsWith(banner));
    QVERIFY(start.out.endsWith(started(windows)));
    QCOMPARE(start.exitCode, 0);
}

// Answers recorded from a real VirtualBox 7.2.22 (Debian's package).
void tst_Simulator::asVirtualBox72Answers_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("firstErrorLine");
    QTest::addColumn<int>("exitCode");

    const QByteArray limited("VBoxManage: error: The object functionality is limited");
    const QByteArray corrupt("VBoxManage: error: Failed to create the VirtualBox object!");
    // Output stops at the first non-ASCII byte: the "Ü" of the third name.
    QTest::newRow("LC_ALL=C cuts the output")
        << Damage::None << QStringList { "list", "vms" } << "C"
        << listLine("Debian 12", debian) + listLine(windowsName, windows) + "\"" << QByteArray()
        << 0;
    // Same command with a UTF-8 locale, giving all three lines. Under C the output ends right
    // after the opening quote of the third line, yet the exit code is 0 there too, so it gives no
    // hint of the cut.
    QTest::newRow("C.UTF-8 does not") << Damage::None << QStringList { "list", "vms" } << "C.UTF-8"
                                      << listLine("Debian 12", debian)
            + listLine(windowsName, windows) + listLine(unicodeName, unicode)
                                      << QByteArray() << 0;
    // The registry still has the entry, so the machine keeps its place and its id, and only the
    // name is replaced.
    QTest::newRow("inaccessible listed")
        << Damage::MachineFileGone << QStringList { "list", "vms" } << "C.UTF-8"
        << listLine("<inaccessible>", debian) + listLine(windowsName, windows)
            + listLine(unicodeName, unicode)
        << QByteArray() << 0;
    // The id is still found, so the error differs from that of an unknown machine, and no
    // "Waiting" line is printed first.
    QTest::newRow("inaccessible: startvm")
        << Damage::MachineFileGone << QStringList { "startvm", debian } << "C.UTF-8" << QByteArray()
        << limited << 1;
    QTest::newRow("inaccessible: controlvm")
        << Damage::MachineFileGone << QStringList { "controlvm", debian, "poweroff" } << "C.UTF-8"
        << QByteArray() << limited << 1;
    QTest::newRow("corrupt VirtualBox.xml: list")
        << Damage::SettingsFileCorrupt << QStringList { "list", "runningvms" } << "C.UTF-8"
        << QByteArray() << corrupt << 1;
    QTest::newRow("corrupt VirtualBox.xml: startvm")
        << Damage::SettingsFileCorrupt << QStringList { "startvm", debian } << "C.UTF-8"
        << QByteArray() << corrupt << 1;
}

void tst_Simulator::asVirtualBox72Answers()
{
    QFETCH(Damage, damage);
    QFETCH(QStringList, arguments);
    QFETCH(QString, lcAll);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, firstErrorLine);
    QFETCH(int, exitCode);
    // The damage is done after init() has written good settings and before the tool starts, so the
    // tool meets it when it reads the files.
    if (damage == Damage::MachineFileGone)
        QVERIFY(QFile::remove(m_home->vboxHome() + "/Machines/Debian 12/Debian 12.vbox"));
    // The elements are left open, so the file is not well-formed XML.
    if (damage == Damage::SettingsFileCorrupt)
        VBoxFixture::writeFile(m_home->settingsPath(), "<VirtualBox><Global>");
    // Works on a copy of the environment; the LC_ALL set here reaches this one call.
    QProcessEnvironment environment = m_sim->environment();
    environment.insert("LC_ALL", lcAll);

    const Result result = vbox(arguments, environment);
    QCOMPARE(result.out, out);
    QCOMPARE(firstLine(result.err), firstErrorLine);
    QCOMPARE(result.exitCode, exitCode);
    // The table covers just the first error line; this checks that the message also ends with the
    // component and interface details.
    if (damage == Damage::SettingsFileCorrupt)
        QVERIFY(result.err.endsWith("component VirtualBoxWrap, interface IVirtualBox\n"));
}

void tst_Simulator::machineReadableInfo_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QByteArray>("nameLine");
    QTest::newRow("plain") << debian << QByteArray("name=\"Debian 12\"\n");
    // VirtualBox escapes a quote in a value with a backslash.
    QTest::newRow("quotes") << windows << QByteArray("name=\"Win 10 \\\"Pro\\\" {x}\"\n");
    QTest::newRow("unicode") << unicode << unicodeName.toUtf8().prepend("name=\"").append("\"\n");
}

void tst_Simulator::machineReadableInfo()
{
    QFETCH(QString, uuid);
    QFETCH(QByteArray, nameLine);
    const Result result = vbox({ "showvminfo", uuid, "--machinereadable" }, m_sim->environment());
    // No machine was started in this test, which is why the state below is expected to be
    // "poweroff".
    QCOMPARE(result.exitCode, 0);
    // The name has to be the very first line. The two checks after it include the newlines on both
    // sides, so they match whole lines and not parts of longer ones.
    QVERIFY2(result.out.startsWith(nameLine), result.out);
    QVERIFY2(result.out.contains("\nVMState=\"poweroff\"\n"), result.out);
    QVERIFY2(result.out.contains("\nvrde=\"off\"\n"), result.out);
}

void tst_Simulator::callLog_data()
{
    QTest::addColumn<bool>("lcAllSet");
    QTest::addColumn<QString>("lcAll");

    QTest::newRow("set") << true << "C.UTF-8";
    // Set to empty and unset both give an empty lcAll, so the lcAllSet flag is what tells these
    // two rows apart.
    QTest::newRow("set empty") << true << "";
    QTest::newRow("unset") << false << "";
}

void tst_Simulator::callLog()
{
    QFETCH(bool, lcAllSet);
    QFETCH(QString, lcAll);
    QProcessEnvironment environment = m_sim->environment();
    // Removed first so that a value already in the environment cannot leak into the "unset" row.
    environment.remove("LC_ALL");
    if (lcAllSet)
        environment.insert("LC_ALL", lcAll);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    vbox({ "list", "runningvms" }, environment);
    vbox({ "startvm", unicodeName, "--type", "headless" }, environment);

    const QList<SimControl::Call> calls = m_sim->calls();
    // One entry per call, in the order of the calls, with the arguments recorded unchanged,
    // including the non-ASCII name.
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).args, QStringList({ "list", "runningvms" }));
    QCOMPARE(calls.at(1).args, QStringList({ "startvm", unicodeName, "--type", "headless" }));
    for (const SimControl::Call &call : calls) {
        QCOMPARE(call.lcAllSet, lcAllSet);
        QCOMPARE(call.lcAll, lcAll);
        // Equality is allowed because a call can fall within the same millisecond as the starting
        // time.
        QVERIFY(call.time >= before);
    }
    m_sim->clearCalls();
    QVERIFY(m_sim->calls().isEmpty());
}

// Starts six processes, a startvm and a list for each of three machines, before waiting for any. A
// lost update to the shared files would show as a missing log entry or a machine that is not
// running.
void tst_Simulator::concurrentCallsAllLand()
{
    QList<QProcess *> processes;
    const QStringList uuids { debian, windows, unicode };
    for (const QString &uuid : uuids) {
        for (const QStringList &arguments : { QStringList { "startvm", uuid, "--type", "headless" },
                 QStringList { "list", "runningvms" } }) {
            // Parented to the test object because a failing check returns early from the method;
            // processes not yet deleted then still have an owner.
            auto *process = new QProcess(this);
            process->setProcessEnvironment(m_sim->environment());
            process->start(SimControl::toolPath(), arguments);
            processes.append(process);
        }
    }
    for (QProcess *process : processes) {
        QVERIFY(process->waitForFinished(15000));
        QCOMPARE(process->exitCode(), 0);
        delete process;
    }
    // Only the number of entries is checked, since the order in which parallel processes write the
    // log is not fixed.
    QCOMPARE(m_sim->calls().size(), 6);
    for (const QString &uuid : uuids)
        QCOMPARE(power(uuid), Running);
}

void tst_Simulator::settingsFolder_data()
{
    QTest::addColumn<bool>("useVBoxUserHome");
    QTest::addColumn<bool>("legacyFolder");
    QTest::addColumn<QString>("expectedName");

    // The three rows give the order of search: the variable wins even when the legacy folder
    // exists, then the legacy folder, then the XDG folder.
    QTest::newRow("VBOX_USER_HOME") << true << true << "Debian 12";
    QTest::newRow("legacy ~/.VirtualBox wins") << false << true << "Legacy";
    QTest::newRow("XDG config folder") << false << false << "Debian 12";
}

void tst_Simulator::settingsFolder()
{
    QFETCH(bool, useVBoxUserHome);
    QFETCH(bool, legacyFolder);
    QFETCH(QString, expectedName);
    if (legacyFolder) {
        // An older layout: another namespace and a path relative to VirtualBox.xml.
        const QString legacy = m_home->home() + "/.VirtualBox";
        // The entry uses the same id as "Debian 12" in the fixture, so the printed name alone
        // reveals which folder was read. Its src path resolves against the legacy folder, where
        // the machine file is written next.
        VBoxFixture::writeFile(legacy + "/VirtualBox.xml",
            "<?xml version=\"1.0\"?>\n<VirtualBox "
            "xmlns=\"http://www.innotek.de/VirtualBox-settings\" "
            "version=\"1.3-linux\">\n  <Global>\n    <MachineRegistry>\n"
            "      <MachineEntry uuid=\"{"
                + debian.toUtf8()
                + "}\" src=\"Machines/Legacy/Legacy.xml\"/>\n"
                  "    </MachineRegistry>\n  </Global>\n</VirtualBox>\n");
        VBoxFixture::writeMachineFile(
            legacy + "/Machines/Legacy/Legacy.xml", "Legacy", "{" + debian + "}");
    }
    QProcessEnvironment environment = m_sim->environment();
    // As long as this variable is set it decides the folder, so it has to go before the other two
    // places can be tested.
    if (!useVBoxUserHome)
        environment.remove("VBOX_USER_HOME");

    const Result result = vbox({ "list", "vms" }, environment);
    QCOMPARE(firstLine(result.out), firstLine(listLine(expectedName, debian)));
    QCOMPARE(result.exitCode, 0);
}

void tst_Simulator::versionAndSyntax()
{
    const Result version = vbox({ "--version" });
    QCOMPARE(version.out, QByteArray("7.0.12r159484\n"));
    QCOMPARE(version.exitCode, 0);

    // Mistakes in the command line itself exit with 2: an unknown command, an unknown action and a
    // missing machine. Valid commands that fail exit with 1 in the tables above.
    QCOMPARE(vbox({ "frobnicate" }).exitCode, 2);
    QCOMPARE(vbox({ "controlvm", debian, "frobnicate" }).exitCode, 2);
    QCOMPARE(vbox({ "startvm" }).exitCode, 2);
}

void tst_Simulator::windowProcess()
{
    const Result result = vbox({ "startvm", windows });
    QCOMPARE(result.exitCode, 0);
    // Has to be read while the machine runs, since it becomes 0 after poweroff; the saved value is
    // then used to check that the process is gone.
    const qint64 pid = m_sim->windowPid(windows);
    QVERIFY(pid > 0);
    // Polls for up to five seconds, because startvm can return before the window process is fully
    // up.
    QTRY_VERIFY_WITH_TIMEOUT(SimControl::windowAlive(pid), 5000);

    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    // Linux separates the arguments in this file with NUL bytes and ends the last one with
    // another. For example, a, NUL, b, NUL splits into "a", "b" and an empty string, which the
    // next line removes.
    QStringList argv = QString::fromUtf8(cmdline.readAll()).split(QChar(0));
    QCOMPARE(argv.takeLast(), QString()); // NUL-terminated
    // Compares the file name alone, as the folder of the program depends on where it was built.
    QCOMPARE(QFileInfo(argv.takeFirst()).fileName(), QStringLiteral("VirtualBoxVM"));
    // The name with its spaces and quotes has to arrive as one argument, without added escaping.
    QCOMPARE(argv,
        QStringList(
            { "--comment", windowsName, "--startvm", windows, "--no-startvm-errormsgbox" }));

    QCOMPARE(vbox({ "controlvm", windows, "poweroff" }).exitCode, 0);
    // The window closes in its own time after poweroff returns, so this waits rather than checking
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(!SimControl::windowAlive(pid), 5000);
    QCOMPARE(m_sim->windowPid(windows), qint64(0));
}

void tst_Simulator::windowEndsWithItsMachine()
{
    QCOMPARE(vbox({ "startvm", debian, "--type", "gui" }).exitCode, 0);
    const qint64 pid = m_sim->windowPid(debian);
    // The window must be seen alive before the state is removed; otherwise the last check could
    // pass for a window that never came up.
    QTRY_VERIFY_WITH_TIMEOUT(SimControl::windowAlive(pid), 5000);

    // The state forgets the machine behind the window's back: the window
    // notices on its own.
    QVERIFY(QFile::remove(m_sim->stateDir() + "/state.json"));
    QTRY_VERIFY_WITH_TIMEOUT(!SimControl::windowAlive(pid), 5000);
}

// Creates a core application without GUI support, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_Simulator.moc"
