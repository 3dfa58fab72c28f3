// VBoxManage on another host through a real OpenSSH server on loopback: the
// host's states as the runner reports them, starts and stops, hostile names
// and output, host keys, and the shared connection.
#include "SimControl.h"
#include "SshdFixture.h"
#include "VBoxFixture.h"
#include "core/HostKeys.h"
#include "core/QProcessLauncher.h"
#include "core/RemoteListing.h"
#include "core/SshToolRunner.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

namespace {
// The same lists are sent to the runner and, joined with spaces, compared with what the simulator
// recorded.
const QStringList ListVms { QStringLiteral("list"), QStringLiteral("vms") };
const QStringList ListRunning { QStringLiteral("list"), QStringLiteral("runningvms") };

// Without a control folder each run makes its own connection; a test that wants runs to share one
// passes a folder, which must outlive the runs that use it.
SshCommand::Connection connectionFor(const SshdFixture &sshd, const QString &controlFolder = {})
{
    SshCommand::Connection connection;
    connection.configFile = sshd.clientConfig();
    connection.controlFolder = controlFolder;
    // Shorter than the 15 seconds after which a silent tool is given up in the "hung" row.
    connection.connectTimeoutS = 10;
    connection.persistS = 30;
    return connection;
}

// The client's ssh gets the test's home, not the real one.
QProcessEnvironment clientEnvironment()
{
    // Read afresh at each call, so it reflects the variables of this process at that moment.
    return QProcessEnvironment::systemEnvironment();
}

// Gives one line per call, in the order recorded, such as "list vms". Word boundaries are
// flattened, so a comparison covers the text and order of the calls.
QStringList argsOf(const QList<SimControl::Call> &calls)
{
    QStringList joined;
    for (const SimControl::Call &call : calls)
        joined << call.args.join(QLatin1Char(' '));
    return joined;
}

// Takes the list by value so that sorting leaves the caller's copy alone. Seven values give index
// 3, the true middle; an even count gives the upper of the two middle ones. The list must not be
// empty, since at(0) would then be out of range.
qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}
} // namespace

class tst_SshToolRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostStates_data();
    void hostStates();
    void startAndStopSendExactlyTheQuotedWords();
    void hostileNamesAndOutputStayText();
    void remoteDesktopPort();
    void twoHostsHaveTheirOwnMachines();
    void scanShowsTheServersFingerprint();
    void acceptedNewKeyLetsRunsThrough();
    void changedKeyStaysRefused();
    void sharedConnectionIsReused();
    void costPerRunWithAndWithoutSharing();

private:
    // Shared by the tests; as a member it outlives the runners they build on it as locals.
    QProcessLauncher m_launcher;
};

void tst_SshToolRunner::initTestCase()
{
    // A skip in initTestCase skips the whole class, so the tests below can take both programs for
    // granted. The server is looked for at its full path, the client through PATH.
    if (!QFileInfo::exists(QStringLiteral("/usr/sbin/sshd"))
        || QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty())
        QSKIP("OpenSSH (openssh-server, openssh-client) is not installed");
}

// Each row names one way to break a working host and what the runner must then report. The reason
// column is a fragment that must occur in the reported text, so the empty one in the "up" row
// matches anything.
void tst_SshToolRunner::hostStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<bool>("toolMissing");
    QTest::addColumn<HostReach::Kind>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("up") << "up" << false << false << false << HostReach::Kind::Reached << "";
    QTest::newRow("unreachable: closed port")
        << "closed" << true << false << false << HostReach::Kind::Unreachable
        << "connect to host 127.0.0.1 port 1: Connection refused";
    QTest::newRow("hung: the tool never answers")
        << "hung" << true << true << false << HostReach::Kind::NotAnswering
        << "no answer within 15 seconds";
    // The fragment stops before the port, which belongs to the fixture and is not fixed in the
    // table.
    QTest::newRow("unknown host key")
        << "unknown" << true << false << false << HostReach::Kind::HostKeyUnknown
        << "host key is known for [127.0.0.1]:";
    QTest::newRow("changed host key")
        << "changed" << true << false << false << HostReach::Kind::HostKeyChanged
        << "has changed and you have requested strict checking";
    // Here ssh gets through and the far shell cannot find the program, so this is the only row
    // that sets toolMissing.
    QTest::newRow("tool missing on the host")
        << "missing" << true << false << true << HostReach::Kind::ToolMissing
        << "/nonexistent/VBoxManage': No such file or directory";
}

// Starts from a server that works and is trusted, then changes the one thing the row names, so a
// wrong result can be put down to that change.
void tst_SshToolRunner::hostStates()
{
    QFETCH(QString, state);
    QFETCH(bool, failed);
    QFETCH(bool, timedOut);
    QFETCH(bool, toolMissing);
    QFETCH(HostReach::Kind, kind);
    QFETCH(QString, reason);

    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    const VBoxFixture::Machine machine = VBoxFixture::machine(QStringLiteral("Debian"), 1);
    sshd.writeMachines({ machine });
    // Comes before the branches below: a key has to be known first for replaceKey to produce a
    // changed key rather than an unknown one.
    sshd.trustKey();
    // A local copy, so changing the port or the tool for a row leaves the fixture's own
    // description alone.
    RemoteHost host = sshd.host();
    if (state == QLatin1String("closed"))
        host.port = 1;
    else if (state == QLatin1String("hung"))
        sshd.sim().setConfig({ { QStringLiteral("neverAnswer"), QStringLiteral("list") } });
    else if (state == QLatin1String("unknown"))
        sshd.forgetKey();
    else if (state == QLatin1String("changed"))
        QVERIFY(sshd.replaceKey());
    else if (state == QLatin1String("missing"))
        host.tool = QStringLiteral("/nonexistent/VBoxManage");

    SshToolRunner runner(host, m_launcher, connectionFor(sshd), clientEnvironment());
    QElapsedTimer clock;
    clock.start();
    const ToolRunner::Outcome outcome = runner.runForOutcome(ListVms);
    QCOMPARE(outcome.failed, failed);
    QCOMPARE(outcome.timedOut, timedOut);
    QCOMPARE(outcome.toolMissing, toolMissing);
    QVERIFY(!outcome.abandoned);
    // The outcome tells how the run ended; lastReach tells what that run showed about the host.
    // Both are checked because they must agree.
    const HostReach reach = runner.lastReach();
    QCOMPARE(reach.kind, kind);
    QVERIFY2(reach.reason.contains(reason), qPrintable(reach.reason));
    // On success the one machine must parse and the error text must be empty; on failure the error
    // text must be the very reason held in the reach, so a caller can show either.
    if (!failed) {
        QCOMPARE(RemoteListing::parseVms(outcome.output.value_or(QString())).size(), 1);
        QCOMPARE(outcome.standardError, QString());
    } else {
        QCOMPARE(outcome.standardError, reach.reason);
    }
    // The limit is 15 seconds; 25 leaves 10 for process startup and cleanup on a slow machine
    // while still catching a run that hangs on.
    if (timedOut) // ended at its limit, not long after
        QVERIFY2(clock.elapsed() < 25000, qPrintable(QString::number(clock.elapsed())));
    if (kind == HostReach::Kind::HostKeyChanged)
        QVERIFY2(
            reach.fingerprint.startsWith(QLatin1String("SHA256:")), qPrintable(reach.fingerprint));
}

// Starts and stops a machine over ssh, checking both the simulator's state and its record of
// calls, so a reply that merely looks right is not enough.
void tst_SshToolRunner::startAndStopSendExactlyTheQuotedWords()
{
    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    const VBoxFixture::Machine machine = VBoxFixture::machine(QStringLiteral("Debian"), 2);
    sshd.writeMachines({ machine });
    sshd.trustKey();
    SshToolRunner runner(sshd.host(), m_launcher, connectionFor(sshd), clientEnvironment());

    const QStringList start { QStringLiteral("startvm"), machine.uuid, QStringLiteral("--type"),
        QStringLiteral("headless") };
    const ToolRunner::Outcome started = runner.runForOutcome(start);
    QVERIFY2(!started.failed, qPrintable(started.standardError));
    QVERIFY(started.output->contains(QStringLiteral("has been successfully started")));
    QVERIFY(sshd.sim().isRunning(machine.uuid));
    QCOMPARE(RemoteListing::parseVms(runner.run(ListRunning).value_or(QString())).size(), 1);

    const QStringList stop { QStringLiteral("controlvm"), machine.uuid,
        QStringLiteral("acpipowerbutton") };
    // No wait is needed before the next check: the simulated machine is expected to be off as soon
    // as the command returns.
    QVERIFY(!runner.runForOutcome(stop).failed);
    QVERIFY(!sshd.sim().isRunning(machine.uuid));

    // Copied before the refused command below, so its size, 3, serves as the baseline there.
    // Asking the simulator directly whether a machine runs adds no entry; only the three tool runs
    // appear.
    const QList<SimControl::Call> calls = sshd.sim().calls();
    QCOMPARE(argsOf(calls),
        QStringList({ start.join(QLatin1Char(' ')), ListRunning.join(QLatin1Char(' ')),
            stop.join(QLatin1Char(' ')) }));
    // The remote tool runs under a UTF-8 locale whatever the host's own is.
    for (const SimControl::Call &call : calls)
        QCOMPARE(call.lcAll, QStringLiteral("C.UTF-8"));

    // A word that is neither a fixed verb nor a UUID is never sent.
    const ToolRunner::Outcome refused
        = runner.runForOutcome({ QStringLiteral("startvm"), QStringLiteral("Debian; reboot") });
    // The run fails and the call count stays at 3, which shows that the word was stopped before it
    // reached the tool.
    QVERIFY(refused.failed);
    QCOMPARE(sshd.sim().calls().size(), calls.size());
}

// Uses machine names that would create a file if a shell on either side ever evaluated them, then
// checks that they come back unchanged and that the file does not exist.
void tst_SshToolRunner::hostileNamesAndOutputStayText()
{
    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    QTemporaryDir witness;
    // One path shared by all three names, so a single check at the end covers command
    // substitution, backticks, separators and broken quoting.
    const QString mark = witness.path() + QStringLiteral("/ran");
    const QList<VBoxFixture::Machine> machines {
        VBoxFixture::machine(QStringLiteral("$(touch %1)").arg(mark), 3),
        VBoxFixture::machine(
            QStringLiteral("`touch %1`; touch %1 \"quoted\" {braced} {x}").arg(mark), 4),
        VBoxFixture::machine(QStringLiteral("it's ' && touch %1 #").arg(mark), 5),
    };
    sshd.writeMachines(machines);
    sshd.trustKey();
    SshToolRunner runner(sshd.host(), m_launcher, connectionFor(sshd), clientEnvironment());

    const QList<RemoteListing::Machine> listed
        = RemoteListing::parseVms(runner.run(ListVms).value_or(QString()));
    QCOMPARE(listed.size(), machines.size());
    // Relies on the listing keeping the order in which the machines were written.
    for (int i = 0; i < machines.size(); ++i) {
        QCOMPARE(listed.at(i).name, machines.at(i).name);
        QCOMPARE(listed.at(i).uuid, machines.at(i).uuid);
        // What the listing gave is what goes back: its UUID, never its name.
        QVERIFY(!runner
                     .runForOutcome({ QStringLiteral("startvm"), listed.at(i).uuid,
                         QStringLiteral("--type"), QStringLiteral("headless") })
                     .failed);
        // The same verb with a name in place of the UUID must fail, even though the name came from
        // the host's own listing.
        QVERIFY(runner.runForOutcome({ QStringLiteral("startvm"), listed.at(i).name }).failed);
    }
    QCOMPARE(RemoteListing::parseVms(runner.run(ListRunning).value_or(QString())).size(), 3);
    QVERIFY(!QFileInfo::exists(mark));
    // One listing, three starts by UUID and one listing of running machines make 5. Had the three
    // starts by name been sent, it would be 8. Counted before the flood below adds another call.
    QCOMPARE(sshd.sim().calls().size(), 1 + 3 + 1); // names were never sent

    // A flood is cut at the cap: no listing, a failure that says why.
    sshd.sim().setConfig({ { QStringLiteral("flood"), QStringLiteral("list") },
        { QStringLiteral("floodBytes"), 6 * 1024 * 1024 } });
    // The simulator is told to print 6 MB, past the 4 MB cap.
    const ToolRunner::Outcome flooded = runner.runForOutcome(ListVms);
    QVERIFY(flooded.failed);
    // The output is absent rather than cut short, so a partial listing cannot pass for a complete
    // one.
    QVERIFY(!flooded.output);
    QVERIFY2(flooded.standardError.contains(QStringLiteral("printed more than 4 MB")),
        qPrintable(flooded.standardError));
    // The host did answer, so a failed run and an unreachable host stay separate facts.
    QCOMPARE(runner.lastReach().kind, HostReach::Kind::Reached);
}

// A port is reported only for a machine that is running and has remote desktop set up; the checks
// cover either condition missing and then both met.
void tst_SshToolRunner::remoteDesktopPort()
{
    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    const VBoxFixture::Machine withDesktop = VBoxFixture::machine(QStringLiteral("Desk"), 6);
    const VBoxFixture::Machine without = VBoxFixture::machine(QStringLiteral("Plain"), 7);
    // The second argument gives ports by machine name; "Plain" is left out and so has none.
    sshd.writeMachines({ withDesktop, without }, { { withDesktop.name, 5012 } });
    sshd.trustKey();
    SshToolRunner runner(sshd.host(), m_launcher, connectionFor(sshd), clientEnvironment());
    // Does a fresh run at each call, so it sees the machine's state at that moment. A run without
    // output is parsed as empty text.
    const auto port = [&runner](const QString &uuid) {
        return RemoteListing::remoteDesktopPort(
            runner.run({ QStringLiteral("showvminfo"), uuid, QStringLiteral("--machinereadable") })
                .value_or(QString()));
    };

    QCOMPARE(port(withDesktop.uuid), std::nullopt); // off: vrdeport=-1
    // Set directly in the simulator, so this test does not depend on startvm working.
    sshd.sim().setRunning(withDesktop.uuid, true);
    sshd.sim().setRunning(without.uuid, true);
    QCOMPARE(port(withDesktop.uuid), std::optional<int>(5012));
    QCOMPARE(port(without.uuid), std::nullopt);
}

// Keeps two servers up at once behind one launcher. The machine counts differ, 1 and 2, so an
// answer from the wrong host would show, and each simulator must have seen exactly one call.
void tst_SshToolRunner::twoHostsHaveTheirOwnMachines()
{
    SshdFixture first;
    SshdFixture second;
    QVERIFY2(first.isRunning(), qPrintable(first.errorString()));
    QVERIFY2(second.isRunning(), qPrintable(second.errorString()));
    first.writeMachines({ VBoxFixture::machine(QStringLiteral("One"), 8) });
    second.writeMachines({ VBoxFixture::machine(QStringLiteral("Two"), 9),
        VBoxFixture::machine(QStringLiteral("Three"), 10) });
    first.trustKey();
    second.trustKey();
    SshToolRunner one(first.host(), m_launcher, connectionFor(first), clientEnvironment());
    SshToolRunner two(second.host(), m_launcher, connectionFor(second), clientEnvironment());
    QCOMPARE(RemoteListing::parseVms(one.run(ListVms).value_or(QString())).size(), 1);
    QCOMPARE(RemoteListing::parseVms(two.run(ListVms).value_or(QString())).size(), 2);
    QCOMPARE(first.sim().calls().size(), 1);
    QCOMPARE(second.sim().calls().size(), 1);
}

void tst_SshToolRunner::scanShowsTheServersFingerprint()
{
    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), { QStringLiteral("-lf"), sshd.hostKeyPublicPath() });
    QVERIFY(keygen.waitForFinished(30000));
    // ssh-keygen prints the key length, the fingerprint and then the comment, separated by spaces,
    // so field 1 is the fingerprint.
    const QString expected = QString::fromUtf8(keygen.readAllStandardOutput()).section(' ', 1, 1);
    QVERIFY(expected.startsWith(QLatin1String("SHA256:")));

    // trustKey has not been called here: a scan has to work for a host that is not known yet.
    const QList<HostKeys::Key> keys = HostKeys::scan(m_launcher, sshd.host(), connectionFor(sshd));
    QCOMPARE(keys.size(), 1);
    QCOMPARE(keys.first().fingerprint, expected);
    QCOMPARE(keys.first().type, QStringLiteral("ssh-ed25519"));
    // The scanned line must equal the fixture's known_hosts entry, since that form is what a later
    // ssh run looks up.
    QCOMPARE(keys.first().line, sshd.knownHostsLine());
    QCOMPARE(HostKeys::knownHostsFile(m_launcher, sshd.host(), connectionFor(sshd)),
        sshd.knownHostsPath());
}

// Follows a first contact: refused, scanned, accepted, then let through. trustKey is left out on
// purpose, because it would skip the refusal.
void tst_SshToolRunner::acceptedNewKeyLetsRunsThrough()
{
    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    sshd.writeMachines({ VBoxFixture::machine(QStringLiteral("Debian"), 11) });
    SshToolRunner runner(sshd.host(), m_launcher, connectionFor(sshd), clientEnvironment());
    QVERIFY(runner.runForOutcome(ListVms).failed);
    QCOMPARE(runner.lastReach().kind, HostReach::Kind::HostKeyUnknown);
    // The refusal comes before any command is sent, so the tool has not run even once.
    QCOMPARE(sshd.sim().calls().size(), 0);

    const QList<HostKeys::Key> keys = HostKeys::scan(m_launcher, sshd.host(), connectionFor(sshd));
    QString error;
    QVERIFY2(
        HostKeys::accept(
            HostKeys::knownHostsFile(m_launcher, sshd.host(), connectionFor(sshd)), keys, &error),
        qPrintable(error));
    // The same runner as before the acceptance, so an earlier refusal must not stick to it.
    const ToolRunner::Outcome outcome = runner.runForOutcome(ListVms);
    QVERIFY2(!outcome.failed, qPrintable(outcome.standardError));
    QCOMPARE(runner.lastReach().kind, HostReach::Kind::Reached);
    QCOMPARE(sshd.sim().calls().size(), 1);
}

// Unlike an unknown key, a changed one cannot be accepted through HostKeys::accept, and the host
// stays refused afterwards.
void tst_SshToolRunner::changedKeyStaysRefused()
{
    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    sshd.writeMachines({ VBoxFixture::machine(QStringLiteral("Debian"), 12) });
    sshd.trustKey();
    // The old key is already recorded at this point, so the client sees a mismatch and not a new
    // host.
    QVERIFY(sshd.replaceKey());
    SshToolRunner runner(sshd.host(), m_launcher, connectionFor(sshd), clientEnvironment());
    QVERIFY(runner.runForOutcome(ListVms).failed);
    QCOMPARE(runner.lastReach().kind, HostReach::Kind::HostKeyChanged);

    const QList<HostKeys::Key> keys = HostKeys::scan(m_launcher, sshd.host(), connectionFor(sshd));
    QCOMPARE(keys.size(), 1);
    // The fingerprint taken from the refused run must be that of the key the server offers now,
    // not of the recorded one.
    QCOMPARE(runner.lastReach().fingerprint, keys.first().fingerprint);
    QString error;
    QVERIFY(!HostKeys::accept(sshd.knownHostsPath(), keys, &error));
    QVERIFY(error.contains(QStringLiteral("changed")));
    // Run again after the failed acceptance to show that it did not open the way.
    QVERIFY(runner.runForOutcome(ListVms).failed);
    QCOMPARE(runner.lastReach().kind, HostReach::Kind::HostKeyChanged);
    QCOMPARE(sshd.sim().calls().size(), 0);
}

void tst_SshToolRunner::sharedConnectionIsReused()
{
    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    sshd.writeMachines({ VBoxFixture::machine(QStringLiteral("Debian"), 13) });
    sshd.trustKey();
    // A short folder: a socket path may hold about 100 bytes.
    QTemporaryDir control(QStringLiteral("/tmp/ostrel-mux-XXXXXX"));
    QVERIFY(control.isValid());
    // The folder is what turns sharing on: runs given the same one find the master's socket there.
    const SshCommand::Connection connection = connectionFor(sshd, control.path());
    SshToolRunner runner(sshd.host(), m_launcher, connection, clientEnvironment());

    QVERIFY(!runner.runForOutcome(ListVms).failed);
    QVERIFY(!runner.runForOutcome(ListRunning).failed);
    QVERIFY(!runner.runForOutcome(ListVms).failed);
    // QDir::System is needed because a plain listing leaves sockets out.
    QCOMPARE(QDir(control.path()).entryList(QDir::System).size(), 1); // the master's socket
    // Three runs but one accepted connection: the server's own count proves the reuse, which the
    // output alone could not.
    QCOMPARE(sshd.acceptedConnections(), 1);
    QCOMPARE(sshd.sim().calls().size(), 3);

    const ProcessLauncher::Result ended = m_launcher.run(connection.sshProgram,
        SshCommand::exitArguments(sshd.host(), connection), clientEnvironment());
    QCOMPARE(ended.exitCode, 0);
    // The master removes its socket on its own time after the exit request, so the folder is
    // polled for up to 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(control.path()).entryList(QDir::System).size(), 0, 10000);
}

// Times the same command with and without a shared connection. The times are only printed; what
// can fail the test are the connection and call counts, which do not depend on the machine's
// speed.
void tst_SshToolRunner::costPerRunWithAndWithoutSharing()
{
    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    sshd.writeMachines({ VBoxFixture::machine(QStringLiteral("Debian"), 14) });
    sshd.trustKey();
    QTemporaryDir control(QStringLiteral("/tmp/ostrel-mux-XXXXXX"));
    QVERIFY(control.isValid());
    // Odd, so the median is one measured time.
    constexpr int Runs = 7;

    // Returns microseconds, or -1 once a run fails. QVERIFY cannot be used inside, as it expands
    // to a bare return and this lambda returns a value.
    const auto measure = [&](const SshCommand::Connection &connection) {
        SshToolRunner runner(sshd.host(), m_launcher, connection, clientEnvironment());
        QList<qint64> times;
        for (int i = 0; i < Runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            const ToolRunner::Outcome outcome = runner.runForOutcome(ListRunning);
            // Read before the outcome is looked at, so only the run itself is timed.
            times << clock.nsecsElapsed() / 1000;
            if (outcome.failed)
                return qint64(-1);
        }
        return median(times);
    };

    // Counts are taken as differences, so connections made earlier by the fixture or the warm-up
    // do not matter.
    const int before = sshd.acceptedConnections();
    const qint64 direct = measure(connectionFor(sshd));
    const int directConnections = sshd.acceptedConnections() - before;
    const SshCommand::Connection shared = connectionFor(sshd, control.path());
    // The first run makes the master; the cost of a shared run is the rest.
    QVERIFY(!SshToolRunner(sshd.host(), m_launcher, shared, clientEnvironment())
                 .runForOutcome(ListRunning)
                 .failed);
    const int beforeShared = sshd.acceptedConnections();
    // Builds a new runner, yet still reuses the connection: the sharing rests on the control
    // folder, not on the runner object.
    const qint64 reused = measure(shared);
    const int sharedConnections = sshd.acceptedConnections() - beforeShared;
    // Ends the master before the checks below, since a failing one returns at once and would leave
    // it running.
    m_launcher.run(
        shared.sshProgram, SshCommand::exitArguments(sshd.host(), shared), clientEnvironment());

    // Also catches the -1 that stands for a failed run.
    QVERIFY(direct > 0 && reused > 0);
    // Checked against the server: every direct run was a handshake, no
    // shared one was.
    QCOMPARE(directConnections, Runs);
    QCOMPARE(sharedConnections, 0);
    // 7 direct runs, 7 shared ones and the warm-up make 15.
    QCOMPARE(sshd.sim().calls().size(), 2 * Runs + 1);
    qInfo("ssh cost per `list runningvms` (median of %d, QElapsedTimer around the whole ssh "
          "process, loopback sshd, simulator as the tool): %.1f ms with a new connection each, "
          "%.1f ms over a shared connection",
        Runs, direct / 1000.0, reused / 1000.0);
}

QTEST_GUILESS_MAIN(tst_SshToolRunner)
#include "tst_SshToolRunner.moc"
