/*
 * Runs VBoxManage commands twice, once with the real tool and once with the simulator, and fails
 * with a printed diff where the two answers part. The comparing helpers return an empty text for
 * agreement, so a test can collect the differences of several commands and give its verdict at the
 * end. The tests share one fixture and the four machines made at the start, so a test that changes
 * a machine or a settings file has to put it back. The real machines and the simulator keep
 * separate running states: a test that starts a real machine must also tell the simulator before
 * comparing.
 */
#include "RealVBox.h"
#include "SimControl.h"
#include "VBoxFixture.h"
#include "X11Session.h"
#include "platform/HostConventions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

// The simulator every other test runs against, checked against the real
// VBoxManage: the same commands, in the same machine states, on the same
// settings files must give the same standard output, standard error and
// exit status (UUIDs and the home folder written as placeholders).
class SimulatorAgreement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void stoppedMachines_data();
    void stoppedMachines();
    void throughTheWrapper();
    void ostrelRunsTheBinaryBehindTheWrapper();
    void runningAndPausedMachine();
    void remoteDesktopInfo();
    void inaccessibleMachine();
    void corruptSettingsFile();

private:
    // One command line with the locale it runs under. The list of arguments alone is enough to
    // build one, and the locale then stays C.UTF-8.
    struct Command
    {
        QStringList args;
        QString lcAll = QStringLiteral("C.UTF-8");
    };
    RealVBox::Result simulate(const Command &command) const;
    QString normalized(const QByteArray &text) const;
    // Runs both; an empty text when they agree, else what differs.
    QString compare(const Command &command, const QString &realTool = RealVBox::binary(),
        bool outerErrorLines = false) const;
    // The commands run in the given order on both sides, and what one does to a machine is still
    // in force for the next, so reordering a list changes what it tests.
    QString compareAll(const QList<Command> &commands, bool outerErrorLines = false) const;
    // showvminfo --machinereadable on both: the simulator prints a few of
    // the real tool's lines; those must be the real tool's, as printed.
    QString compareMachineReadable(const QString &uuid) const;

    std::unique_ptr<VBoxFixture> m_fixture;
    std::unique_ptr<SimControl> m_sim;
    std::unique_ptr<RealVBox> m_vbox;
    // Tests pick machines by position: 0 is "Tom & Jerry", 1 the non-ASCII name, 2 "Runner", 3
    // "Gone". Keep the order of creation when adding one.
    QList<RealVBox::Machine> m_machines;
    // Well formed, but given to none of the machines made here, so commands using it reach the
    // lookup of the machine and fail there.
    const QString m_unknown = QStringLiteral("0badc0de-0000-4000-8000-000000000000");
};

void SimulatorAgreement::initTestCase()
{
    // When a check in here fails, Qt Test skips the test functions, so they can rely on the
    // fixture, the simulator control and all four machines being there.
    QVERIFY2(RealVBox::installed(), "no VirtualBox here: run it through make test-virtualbox");
    QVERIFY(RealVBox::waitServiceGone());
    m_fixture = std::make_unique<VBoxFixture>();
    m_sim = std::make_unique<SimControl>(m_fixture->simStateDir());
    m_vbox = std::make_unique<RealVBox>(m_fixture->home(), m_fixture->vboxHome());
    QVERIFY(m_vbox->quietWindows());
    // A non-ASCII name in the middle: under LC_ALL=C the real tool stops there.
    for (const QString &name :
        { QStringLiteral("Tom & Jerry"), QStringLiteral("Caf\u00e9 \U0001F427 \"q\""),
            QStringLiteral("Runner"), QStringLiteral("Gone") }) {
        QString error;
        const QString uuid = m_vbox->createMachine(name, {}, &error);
        QVERIFY2(!uuid.isEmpty(), qPrintable(error));
        m_machines.append(RealVBox::Machine { name, uuid });
    }
}

void SimulatorAgreement::cleanupTestCase()
{
    // Qt Test calls this even after initTestCase() gave up, which can happen before m_vbox is
    // made.
    if (m_vbox) {
        for (const RealVBox::Machine &machine : m_machines)
            m_vbox->reset(machine);
    }
    // The simulator's state folder comes from the fixture, so its control object goes before the
    // fixture does.
    m_sim.reset();
    m_fixture.reset();
    RealVBox::waitServiceGone();
}

RealVBox::Result SimulatorAgreement::simulate(const Command &command) const
{
    RealVBox::Result result;
    QProcess process;
    // Starting from the environment of the real runs gives the simulator the same home and locale;
    // only the variable naming its state folder is added.
    QProcessEnvironment env = m_vbox->environment(command.lcAll);
    env.insert(QStringLiteral("OSTREL_SIM_STATE"), m_sim->stateDir());
    process.setProcessEnvironment(env);
    process.start(SimControl::toolPath(), command.args);
    result.finished = process.waitForFinished(RealVBox::timeoutMs);
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitCode();
    return result;
}

// Makes texts from both tools comparable: a line such as "Runner"
// {01234567-89ab-4cde-8f01-23456789abcd} becomes "Runner" {<uuid>}. All UUIDs turn into the same
// placeholder, so a comparison sees where one is printed, not which one. The pattern takes
// lowercase hex digits only, so an uppercase UUID stays as it is and shows up as a difference.
QString SimulatorAgreement::normalized(const QByteArray &text) const
{
    static const QRegularExpression uuid(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    QString result = QString::fromUtf8(text);
    result.replace(m_fixture->home(), QStringLiteral("<home>"));
    result.replace(uuid, QStringLiteral("<uuid>"));
    return result;
}

// The real tool runs first, then the simulator, each acting on its own record of what is running.
// A command that changes a machine therefore has to succeed or fail on both sides, or the commands
// after it differ too.
QString SimulatorAgreement::compare(
    const Command &command, const QString &realTool, bool outerErrorLines) const
{
    RealVBox::Result real = m_vbox->run(command.args, realTool, command.lcAll);
    // A failed start leaves window processes behind that would hold the
    // machine's lock for the next command.
    if (command.args.value(0) == QLatin1String("startvm")) {
        for (const RealVBox::Machine &machine : m_machines)
            RealVBox::endStrayWindowProcesses(machine.uuid);
    }
    RealVBox::Result sim = simulate(command);
    // Error output of "a", "b", "c" on three lines is cut down to "a" and "c". A single line is
    // doubled on both sides alike, and empty output still splits into one empty element, so
    // first() and last() have something to return.
    if (outerErrorLines) {
        // Only the first and the last line: the ones between come from the
        // XML reader and the build of VirtualBox.
        for (RealVBox::Result *result : { &real, &sim }) {
            const QList<QByteArray> lines = result->err.trimmed().split('\n');
            result->err = lines.first() + '\n' + lines.last() + '\n';
        }
    }
    QStringList differences;
    // The three texts go into the message through one arg() call, so a percent sign followed by a
    // digit in a tool's output is kept as text and not taken for a placeholder.
    const auto check = [&](const char *what, const QString &realText, const QString &simText) {
        if (realText != simText)
            differences << QStringLiteral("  %1:\n    real: %2\n    sim:  %3")
                               .arg(QLatin1String(what), realText, simText);
    };
    check("stdout", normalized(real.out), normalized(sim.out));
    check("stderr", normalized(real.err), normalized(sim.err));
    check("exit", QString::number(real.exitCode), QString::number(sim.exitCode));
    if (differences.isEmpty())
        return QString();
    return QStringLiteral("VBoxManage %1 (LC_ALL=%2):\n%3")
        .arg(normalized(command.args.join(QLatin1Char(' ')).toUtf8()), command.lcAll,
            differences.join(QLatin1Char('\n')));
}

// Goes on after a difference, so one run reports all the commands that disagree and the later
// commands still find the machine state that the earlier ones lead to.
QString SimulatorAgreement::compareAll(const QList<Command> &commands, bool outerErrorLines) const
{
    QStringList failures;
    for (const Command &command : commands) {
        const QString difference = compare(command, RealVBox::binary(), outerErrorLines);
        if (!difference.isEmpty())
            failures << difference;
    }
    return failures.join(QLatin1Char('\n'));
}

QString SimulatorAgreement::compareMachineReadable(const QString &uuid) const
{
    const QStringList args { QStringLiteral("showvminfo"), uuid,
        QStringLiteral("--machinereadable") };
    const RealVBox::Result real = m_vbox->run(args);
    const RealVBox::Result sim = simulate(Command { args });
    QStringList differences;
    // Both tools failing in the same way counts as a difference too: neither would print any of
    // the wanted lines, and two empty lists would pass as agreement.
    if (real.exitCode != 0 || sim.exitCode != 0)
        differences << QStringLiteral("  exit: real %1 (%2), sim %3 (%4)")
                           .arg(real.exitCode)
                           .arg(QString::fromUtf8(real.err))
                           .arg(sim.exitCode)
                           .arg(QString::fromUtf8(sim.err));
    // The lines Ostrel reads, and the rest of the remote-desktop block;
    // what describes the machine's hardware is the fixture's, not the tool's.
    static const QStringList compared { "name", "UUID", "CfgFile", "VMState", "vrde", "vrdeport",
        "vrdeports", "vrdeaddress", "vrdeauthtype", "vrdemulticon", "vrdereusecon",
        "vrdevideochannel" };
    // Keeps a line when the text before its first equals sign is exactly one of the names above,
    // so vrdeport=5012 is found under "vrdeport" and vrdeports needs an entry of its own. The
    // lines stay in printed order, which makes the order part of the comparison.
    const auto lines = [&](const QByteArray &out) {
        QStringList kept;
        for (const QString &line : normalized(out).split(QLatin1Char('\n'))) {
            if (compared.contains(line.section(QLatin1Char('='), 0, 0)))
                kept << line;
        }
        return kept;
    };
    const QStringList realLines = lines(real.out);
    const QStringList simLines = lines(sim.out);
    if (realLines != simLines)
        differences << QStringLiteral("  real:\n    %1\n  sim:\n    %2")
                           .arg(realLines.join(QStringLiteral("\n    ")),
                               simLines.join(QStringLiteral("\n    ")));
    if (differences.isEmpty())
        return QString();
    return QStringLiteral("VBoxManage showvminfo <uuid> --machinereadable:\n")
        + differences.join(QLatin1Char('\n'));
}

void SimulatorAgreement::stoppedMachines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("lcAll");
    // With an empty machine list, value(0) gives an empty UUID where at(0) would be out of range.
    const QString tom = m_machines.value(0).uuid;
    QTest::newRow("list runningvms") << QStringList { "list", "runningvms" } << "C.UTF-8";
    QTest::newRow("list vms") << QStringList { "list", "vms" } << "C.UTF-8";
    QTest::newRow("list vms, LC_ALL=C") << QStringList { "list", "vms" } << "C";
    QTest::newRow("startvm") << QStringList { "startvm", tom } << "C.UTF-8";
    QTest::newRow("startvm headless")
        << QStringList { "startvm", "--type", "headless", tom } << "C.UTF-8";
    QTest::newRow("startvm vrdp") << QStringList { "startvm", "--type", "vrdp", tom } << "C.UTF-8";
    QTest::newRow("startvm unknown") << QStringList { "startvm", m_unknown } << "C.UTF-8";
    // The machine is registered but stopped, so these rows compare how the two tools refuse an
    // action that needs a running machine.
    for (const char *action : { "savestate", "acpipowerbutton", "poweroff" })
        QTest::addRow("controlvm %s, not running", action)
            << QStringList { "controlvm", tom, action } << "C.UTF-8";
    QTest::newRow("showvminfo unknown")
        << QStringList { "showvminfo", m_unknown, "--machinereadable" } << "C.UTF-8";
    QTest::newRow("controlvm unknown")
        << QStringList { "controlvm", m_unknown, "poweroff" } << "C.UTF-8";
}

void SimulatorAgreement::stoppedMachines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, lcAll);
    // Without the kernel driver every start fails here; the simulator is told so.
    m_sim->setConfig({ { QStringLiteral("failStart"), QStringLiteral("modern") } });
    // The starts are expected to fail on both sides, so the machine is still stopped for the rows
    // that come after them.
    const QString difference = compare(Command { args, lcAll });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Only the real side goes through the wrapper script. The simulator is the same program as in the
// other tests and is told by its configuration to add the wrapper's warning itself.
void SimulatorAgreement::throughTheWrapper()
{
    m_sim->setConfig({ { QStringLiteral("failStart"), QStringLiteral("modern") },
        { QStringLiteral("wrapperWarning"), true } });
    QStringList failures;
    for (const QStringList &args : { QStringList { "list", "runningvms" },
             QStringList { "startvm", m_machines.at(0).uuid } }) {
        const QString difference = compare(Command { args }, RealVBox::wrapper());
        if (!difference.isEmpty())
            failures << difference;
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

// Ostrel runs the binary behind Debian's wrapper script with what the script
// would give it: the same answers, without the script's process check and
// its driver warning, and faster. Each figure is the wall time from the
// start of the process to its exit, median of warm runs.
void SimulatorAgreement::ostrelRunsTheBinaryBehindTheWrapper()
{
    const VBoxManageRunner::Config config = HostConventions::runnerConfig();
    // Checked before the call below, since an empty function object cannot be called.
    QVERIFY(config.programFor);
    const ToolWrapper::Program program = config.programFor(RealVBox::wrapper());
    QCOMPARE(program.path, RealVBox::binary());
    QVERIFY(program.bypassesWrapper);
    // Runs one tool and stores its wall time through ms. The extra variables are added for the
    // direct run only; the wrapper gets the plain environment and sets up the binary's own.
    const auto runAs = [&](const QString &tool, const QStringList &args, qint64 *ms) {
        QProcess process;
        QProcessEnvironment env = m_vbox->environment();
        if (tool == program.path) {
            for (const auto &[name, value] : program.environment)
                env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(tool, args);
        const bool finished = process.waitForFinished(RealVBox::timeoutMs);
        *ms = clock.elapsed();
        // The time has been taken by now, so ending a hung process does not count towards it. The
        // second wait collects a killed process and returns at once for one that has already
        // ended.
        if (!finished)
            process.kill();
        process.waitForFinished(5000);
        return std::make_pair(process.exitCode(), process.readAllStandardOutput());
    };
    for (const QStringList &args :
        { QStringList { "list", "vms" }, QStringList { "list", "runningvms" } }) {
        // Index 0 is the wrapper and index 1 the binary, in both arrays.
        QList<qint64> times[2];
        QByteArray outputs[2];
        // Six rounds leave five timings for each tool. The two take turns within a round, so a
        // change in the machine's load falls on both and not on one of them.
        for (int round = 0; round < 6; ++round) {
            for (int which = 0; which < 2; ++which) {
                qint64 ms = 0;
                const auto [code, out]
                    = runAs(which == 0 ? RealVBox::wrapper() : program.path, args, &ms);
                QCOMPARE(code, 0);
                // The first round warms VirtualBox's service up.
                if (round > 0)
                    times[which].append(ms);
                // Overwritten in each round, so the check below compares the outputs of the last
                // one.
                outputs[which] = out;
            }
        }
        // The wrapper's own lines (the driver warning) come first; the
        // answer after them is the binary's.
        QVERIFY2(outputs[0].endsWith(outputs[1]), outputs[0] + "\n--\n" + outputs[1]);
        QVERIFY(!outputs[1].contains("WARNING"));
        // Sorted so that the middle element is the median: with five timings, index 5 / 2 = 2 is
        // the third smallest. The figures are only printed, and no check depends on them.
        for (QList<qint64> &list : times)
            std::sort(list.begin(), list.end());
        qInfo("%s: wrapper %lld ms, binary %lld ms (median of %lld warm runs each, wall time "
              "from process start to exit)",
            qPrintable(args.join(QLatin1Char(' '))), times[0].at(times[0].size() / 2),
            times[1].at(times[1].size() / 2), qint64(times[1].size()));
    }
}

// Walks one machine through running, paused and powered off, then saves its state twice. The
// commands include ones that do not fit the state, such as resume while running or a second pause,
// because their error texts must agree as well.
void SimulatorAgreement::runningAndPausedMachine()
{
    X11Session session;
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    const RealVBox::Machine runner = m_machines.at(2);
    QVERIFY(m_vbox->startDriverless(session, runner));
    m_sim->setConfig(QJsonObject());
    // startDriverless() starts only the real machine, so the simulator is told separately, here
    // and after the later starts.
    m_sim->setRunning(runner.uuid, true);
    const QString uuid = runner.uuid;

    QString failures = compareAll({ { { "list", "runningvms" } },
        { { "list", "runningvms" }, QStringLiteral("C") }, { { "startvm", uuid } },
        { { "controlvm", uuid, "resume" } }, { { "controlvm", uuid, "pause" } } });
    // Paused now, on both sides.
    failures += compareAll({ { { "list", "runningvms" } }, { { "controlvm", uuid, "pause" } },
        { { "controlvm", uuid, "acpipowerbutton" } }, { { "controlvm", uuid, "resume" } },
        { { "controlvm", uuid, "poweroff" } } });
    QVERIFY2(failures.isEmpty(), qPrintable(failures));
    // The real machine can still be listed as running for a moment after the command returns, and
    // the loop below starts it again.
    QTRY_VERIFY_WITH_TIMEOUT(!m_vbox->isRunning(uuid), RealVBox::timeoutMs);

    // Saving the state, from running and from paused.
    for (const bool paused : { false, true }) {
        QVERIFY(m_vbox->startDriverless(session, runner));
        m_sim->setRunning(uuid, true);
        if (paused) {
            // Pausing was compared above, so here it is only preparation: the real tool gets the
            // command and the simulator's state is set directly.
            QCOMPARE(m_vbox->run({ "controlvm", uuid, "pause" }).exitCode, 0);
            m_sim->setPaused(uuid, true);
        }
        failures = compare(Command { { "controlvm", uuid, "savestate" } });
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
        QTRY_VERIFY_WITH_TIMEOUT(!m_vbox->isRunning(uuid), RealVBox::timeoutMs);
        // Puts the real machine back after savestate, so that the second round does not begin from
        // the state saved in the first.
        m_vbox->reset(runner);
    }
}

// What a host's menu reads for "Connect": vrde and vrdeport, stopped and
// running, with the server off and on (the lab's VirtualBox has the VNC
// extension pack as its remote-desktop server).
void SimulatorAgreement::remoteDesktopInfo()
{
    const RealVBox::Machine off = m_machines.at(0);
    const RealVBox::Machine on = m_machines.at(1);
    const RealVBox::Result set
        = m_vbox->run({ QStringLiteral("modifyvm"), on.uuid, QStringLiteral("--vrde"),
            QStringLiteral("on"), QStringLiteral("--vrde-port"), QStringLiteral("5012") });
    QVERIFY2(set.exitCode == 0, set.err);
    // A failed check returns from the function early, and the guard still undoes the changes then.
    // The reset comes before modifyvm, which cannot change a machine that is running. The X
    // session is declared later, so it is destroyed before the guard runs.
    auto unset = qScopeGuard([&] {
        m_vbox->reset(on);
        m_sim->setRunning(on.uuid, false);
        m_vbox->run({ QStringLiteral("modifyvm"), on.uuid, QStringLiteral("--vrde"),
            QStringLiteral("off") });
    });
    m_sim->setConfig(QJsonObject());
    // The stopped comparisons come before the start, for the machine with the server off and the
    // one with it on. Their differences are kept, and the verdict comes after the running
    // comparison.
    QString failures = compareMachineReadable(off.uuid);
    failures += compareMachineReadable(on.uuid);

    X11Session session;
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    QVERIFY(m_vbox->startDriverless(session, on));
    m_sim->setRunning(on.uuid, true);
    // The server is up once VirtualBox reports its port.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_vbox->run({ QStringLiteral("showvminfo"), on.uuid, QStringLiteral("--machinereadable") })
            .out.contains("\nvrdeport=5012\n"),
        RealVBox::timeoutMs);
    // By now the real tool has printed vrdeport=5012 as a whole line, so this does not catch the
    // server half started.
    failures += compareMachineReadable(on.uuid);
    QVERIFY2(failures.isEmpty(), qPrintable(failures));
}

// Makes a registered machine inaccessible by renaming the folder that holds its settings file,
// then compares how both tools list it and refuse to act on it.
void SimulatorAgreement::inaccessibleMachine()
{
    const RealVBox::Machine gone = m_machines.at(3);
    const QString file = m_vbox->machineFile(gone.uuid);
    const QString folder = QFileInfo(file).absolutePath();
    // VirtualBox's service reads machine files when it starts.
    QVERIFY(RealVBox::waitServiceGone());
    QVERIFY(QDir().rename(folder, folder + QStringLiteral(" (moved)")));
    m_sim->setConfig(QJsonObject());
    const QString failures = compareAll({ { { "list", "vms" } }, { { "list", "runningvms" } },
        { { "startvm", gone.uuid } }, { { "controlvm", gone.uuid, "poweroff" } } });
    // The service has to end again before the folder returns, so that the next command starts one
    // that finds the machine file in its place. The verdict comes last, so a difference does not
    // leave the folder moved.
    QVERIFY(RealVBox::waitServiceGone());
    QVERIFY(QDir().rename(folder + QStringLiteral(" (moved)"), folder));
    QVERIFY2(failures.isEmpty(), qPrintable(failures));
}

void SimulatorAgreement::corruptSettingsFile()
{
    const QString path = m_fixture->settingsPath();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // A service still running would go on with the settings it has already read and not notice the
    // damaged file.
    QVERIFY(RealVBox::waitServiceGone());
    // Cuts the file shortly after the opening tag. The tag has 17 characters, so with the tag at
    // offset 400 the first 420 bytes stay: everything before it, the tag itself and three bytes
    // more. The elements open at that point are left unclosed, which makes the XML invalid.
    VBoxFixture::writeFile(path, good.left(good.indexOf("<MachineRegistry>") + 20));
    const QString failures
        = compareAll({ { { "list", "runningvms" } }, { { "startvm", m_machines.at(0).uuid } },
                         { { "controlvm", m_machines.at(0).uuid, "poweroff" } } },
            true);
    QVERIFY(RealVBox::waitServiceGone());
    // The good content goes back before the verdict, since the other tests and the cleanup use the
    // same settings file.
    VBoxFixture::writeFile(path, good);
    QVERIFY2(failures.isEmpty(), qPrintable(failures));
}

// A core application without a GUI is enough, so the test itself needs no display; the tests that
// run a machine start an X session of their own.
QTEST_GUILESS_MAIN(SimulatorAgreement)
#include "tst_SimulatorAgreement.moc"
