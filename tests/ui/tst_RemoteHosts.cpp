/*
 * Runs the whole application controller against a real sshd on this computer, behind which a
 * simulated VirtualBox plays the remote host. A test first prepares the fixture (machines, host
 * key, simulated trouble), then writes the host to the settings and starts the controller, and
 * from there triggers menu entries as a user would. Results are read on three sides: the host's
 * submenu, the calls the remote simulation logged, and the alerts the harness caught. Almost
 * everything runs asynchronously, so results are polled with QTRY macros or awaited with settle().
 */
#include "ControllerHarness.h"
#include "DialogWatcher.h"
#include "HostSubmenu.h"
#include "SshdFixture.h"
#include "StopDialog.h"
#include "VMMenuItem.h"
#include "VMPreferences.h"
#include "core/Options.h"
#include "core/RemoteHostSource.h"
#include "core/SettingsStore.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QTextDocument>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Machine = VBoxFixture::Machine;

// What the host's submenu shows: its line (empty when hidden) and its
// machines' titles.
QString lineOf(const HostSubmenu &submenu)
{
    // isVisible() is the action's own flag and does not depend on the menu being open, so this
    // works without showing anything.
    return submenu.statusLine()->isVisible() ? submenu.statusLine()->text() : QString();
}

QStringList machinesOf(const HostSubmenu &submenu)
{
    QStringList titles;
    const QList<QAction *> actions = submenu.menu()->actions();
    for (QAction *action : actions) {
        // Actions of another type, such as the status line, fail the cast and are left out.
        // machineName() gives the whole name, while the entry's text may be shortened.
        if (auto *item = qobject_cast<VMMenuItem *>(action))
            titles << item->machineName();
    }
    return titles;
}

// A loopback port that was free a moment ago, and nothing listens on.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    // The port stays 0 from the initialiser, which makes bind() choose a free one; getsockname()
    // then tells which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // The socket is bound but never listens, so a later connection finds nobody there. If either
    // call fails, the result is 0.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// This computer's machines and one host behind sshd, the controller started
// (with wait, until its start-up's work is done); the host's submenu.
const HostSubmenu &startWithHost(ControllerHarness &h, const SshdFixture &sshd,
    const RemoteHost &host, const QList<Machine> &local = {}, bool wait = true)
{
    // Machines, host list and ssh configuration are all in place before start(), which is when the
    // controller begins its work.
    h.fixture.writeVirtualBox(local);
    Options::Hosts.write(*h.store, { host });
    h.sshConnection.configFile = sshd.clientConfig();
    // One host was written, so front() is its submenu. The reference leads into the controller
    // held by h and must not be used after h is gone or the host is removed.
    return *h.start(wait).hostMenus().front();
}

QList<QStringList> callsOf(SimControl &sim)
{
    QList<QStringList> calls;
    // The log is held in a local, so the loop runs over one fixed list.
    const auto logged = sim.calls();
    for (const auto &call : logged)
        calls << call.args;
    return calls;
}
} // namespace

// Each test has its own sshd and its own harness, so keys, machines and settings never carry over.
class tst_RemoteHosts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test runs this slot first, and a skip here skips every test of the class.
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")))
            QSKIP("No OpenSSH server here (openssh-server)");
    }

    // What a host's submenu shows for each way a host can be, and that
    // none of them holds up this computer's machines.
    void hostStates_data()
    {
        QTest::addColumn<QString>("state");
        // The expected line is a prefix, and an empty one means that no line is shown at all.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("keyEntry");
        QTest::addColumn<QStringList>("machines");
        QTest::newRow("up") << "up" << QString() << false << QStringList { "Alpha", "Beta" };
        // Only the prefix is given, since the reason that follows is not fixed by the test;
        // hostStates() checks that some reason is there.
        QTest::newRow("unreachable") << "unreachable"
                                     << "not reachable: " << false << QStringList();
        // The 2 seconds are the answerBoundMs of 2000 that hostStates() sets; change both
        // together.
        QTest::newRow("hung") << "hung"
                              << "not reachable: no answer within 2 seconds" << false
                              << QStringList();
        QTest::newRow("unknown key")
            << "unknown key"
            << "not reachable: its host key is not known yet" << true << QStringList();
        QTest::newRow("changed key")
            << "changed key"
            << "not reachable: its host key has changed" << false << QStringList();
        QTest::newRow("tool missing")
            << "tool missing"
            << "not reachable: /no/such/VBoxManage was not found there" << false << QStringList();
    }
    void hostStates()
    {
        QFETCH(QString, state);
        QFETCH(QString, line);
        QFETCH(bool, keyEntry);
        QFETCH(QStringList, machines);

        SshdFixture sshd;
        QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
        sshd.writeMachines({ VBoxFixture::machine("Alpha", 1), VBoxFixture::machine("Beta", 2) });
        // The key is trusted first in every case, so each state below starts from a working host
        // and breaks just one thing. "up" matches no branch and stays as it is.
        sshd.trustKey();
        RemoteHost host = sshd.host();
        host.name = QStringLiteral("Lab");
        if (state == "unreachable")
            host.port = closedPort();
        else if (state == "hung")
            sshd.sim().setConfig({ { "neverAnswer", "list" } });
        else if (state == "unknown key")
            sshd.forgetKey();
        else if (state == "changed key")
            QVERIFY(sshd.replaceKey());
        else if (state == "tool missing")
            host.tool = QStringLiteral("/no/such/VBoxManage");

        ControllerHarness h;
        // Bounds the wait for an answer, so that the hung host is given up after 2 seconds.
        h.answerBoundMs = 2000;
        // Started without waiting: the checks on the local machine must hold while the host may
        // still be busy or silent.
        const HostSubmenu &submenu
            = startWithHost(h, sshd, host, { VBoxFixture::machine("Local", 7) }, false);
        VMAppController &controller = *h.controller;

        // This computer's machines come at once, whatever the host does.
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRunningStateKnown(), 10000);
        QCOMPARE(controller.vmMenuItems().size(), 1);
        QCOMPARE(controller.hostMenus().size(), size_t(1));
        QCOMPARE(submenu.menuAction()->text(), QStringLiteral("Lab"));
        // After this computer's entries and lines, before the fixed entries.
        const QList<QAction *> actions = controller.statusMenu()->actions();
        QVERIFY(actions.indexOf(submenu.menuAction())
            > actions.indexOf(controller.vmMenuItems().constLast()));
        // Three fixed entries end the menu. With 10 actions the submenu's index may be 6 at most,
        // which leaves 7, 8 and 9 to them.
        QVERIFY(actions.indexOf(submenu.menuAction()) < actions.size() - 3);

        if (line.isEmpty()) {
            // The titles are compared in order, so the submenu has to list Alpha before Beta.
            QTRY_COMPARE_WITH_TIMEOUT(machinesOf(submenu), machines, 20000);
            QCOMPARE(lineOf(submenu), QString());
        } else {
            // Polling ends as soon as the line fits; the 30 seconds are a limit for failure, not a
            // delay.
            QTRY_VERIFY_WITH_TIMEOUT(lineOf(submenu).startsWith(line), 30000);
            // A line equal to the bare prefix would satisfy the "unreachable" row, so something
            // has to follow it.
            QVERIFY2(lineOf(submenu).size() > QStringLiteral("not reachable: ").size(),
                qPrintable(lineOf(submenu)));
            QCOMPARE(machinesOf(submenu), machines);
        }
        QCOMPARE(submenu.hostKeyEntry()->isVisible(), keyEntry);
        // The host's trouble stays in its submenu.
        QVERIFY(!controller.answerLine()->isVisible());
        // A host that fails at start-up is reported in its submenu and must not raise a dialog.
        QVERIFY(h.prompts.alerts.isEmpty());
    }

    // A stopped machine starts headless on its host; a running one opens the
    // stop dialog, which stops it there and remembers the choice per host
    // and machine.
    void startAndStopOnHost()
    {
        SshdFixture sshd;
        QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
        const Machine stopped = VBoxFixture::machine("Stopped", 1);
        const Machine running = VBoxFixture::machine("Running", 2);
        sshd.writeMachines({ stopped, running });
        // Set before the controller starts, so that its first query already finds one machine
        // stopped and one running.
        sshd.sim().setRunning(running.uuid, true);
        sshd.trustKey();
        const RemoteHost host = sshd.host();

        ControllerHarness h;
        const HostSubmenu &submenu
            = startWithHost(h, sshd, host, { VBoxFixture::machine("Local", 7) });
        VMAppController &controller = *h.controller;
        QTRY_COMPARE_WITH_TIMEOUT(
            machinesOf(submenu), QStringList({ "Stopped", "Running" }), 20000);
        // Each shows its state's normal icon, not the highlighted one.
        for (const Machine &machine : { stopped, running }) {
            const VMMenuItem *entry = submenu.entryOf(machine.uuid);
            QVERIFY(!entry->normalIcon().isNull());
            // Both icons are checked, since equality with the normal one would prove nothing if
            // the two were the same.
            QCOMPARE(entry->shownImage(), entry->normalIcon());
            QVERIFY(entry->shownImage() != entry->alternateIcon());
        }

        // Drops the calls made while starting, so that the log holds what the trigger causes.
        sshd.sim().clearCalls();
        submenu.entryOf(stopped.uuid)->trigger();
        // The trigger only sets the work going; the start happens over ssh, so the result is
        // polled.
        QTRY_VERIFY_WITH_TIMEOUT(sshd.sim().isRunning(stopped.uuid), 20000);
        QVERIFY(callsOf(sshd.sim())
                    .contains(QStringList({ "startvm", "--type", "headless", stopped.uuid })));
        // Nothing ran here.
        QVERIFY(!h.sim.isRunning(stopped.uuid));

        bool named = false;
        // The watcher is set up before the trigger. It answers the dialog when that appears, and
        // its count tells that it appeared once.
        DialogWatcher watcher(controller, [&](StopDialog *dialog) {
            named = dialog->findChild<QLabel *>("taskText")->text().contains("Running");
            // The button at index 2 leads to "poweroff" below, and the same 2 is what the settings
            // store as the shutdown option.
            dialog->findChildren<QRadioButton *>().value(2)->setChecked(true);
            dialog->findChild<QAbstractButton *>("shutOKButton")->click();
        });
        submenu.entryOf(running.uuid)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.shown, 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!sshd.sim().isRunning(running.uuid), 20000);
        QVERIFY(named);
        QVERIFY(
            callsOf(sshd.sim()).contains(QStringList({ "controlvm", running.uuid, "poweroff" })));
        // Waits for the pending work before the settings are read.
        QVERIFY(h.settle());
        // The key combines host and machine, so the choice made for a machine here does not apply
        // to one with the same UUID elsewhere.
        QCOMPARE(
            h.store->machineInt(host.optionsKey(running.uuid), SettingsKeys::ShutdownOption), 2);
        // This computer's machine of no such UUID keeps no option of it.
        QVERIFY(h.store->machineOptions(running.uuid).isEmpty());
        // The host is asked again after the stop, so the submenu's own view of the machine changes
        // a little later than the simulation.
        QTRY_COMPARE_WITH_TIMEOUT(
            controller.hostMenus().front()->source().machine(running.uuid)->state,
            MachineEntryLook::State::NotRunning, 20000);
        QVERIFY(h.prompts.alerts.isEmpty());
    }

    // The power button for a paused machine on a host: resumed to receive
    // it, as on this computer, and a guest that ignores it is told.
    void powerButtonOfAPausedMachine_data()
    {
        QTest::addColumn<bool>("guestIgnores");
        QTest::newRow("guest reacts") << false;
        QTest::newRow("guest ignores") << true;
    }
    void powerButtonOfAPausedMachine()
    {
        QFETCH(bool, guestIgnores);
        SshdFixture sshd;
        QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
        const Machine paused = VBoxFixture::machine("Sleeper", 1);
        sshd.writeMachines({ paused });
        sshd.sim().setRunning(paused.uuid, true);
        // Paused is set on top of running: the machine still counts as running and therefore opens
        // the stop dialog.
        sshd.sim().setPaused(paused.uuid, true);
        sshd.sim().setConfig({ { "guestIgnoresPowerButton", guestIgnores } });
        sshd.trustKey();

        ControllerHarness h;
        const HostSubmenu &submenu = startWithHost(h, sshd, sshd.host());
        VMAppController &controller = *h.controller;
        QTRY_VERIFY_WITH_TIMEOUT(submenu.entryOf(paused.uuid), 20000);

        QString told;
        // Keeps the dialog's text for a check after the event, then picks the button at index 1,
        // which sends the power button.
        DialogWatcher watcher(controller, [&](StopDialog *dialog) {
            told = dialog->findChild<QLabel *>("taskText")->text();
            dialog->findChildren<QRadioButton *>().value(1)->setChecked(true);
            dialog->findChild<QAbstractButton *>("shutOKButton")->click();
        });
        // Created before the trigger, so the signal cannot be missed.
        QSignalSpy checked(&controller, &VMAppController::guestReactionChecked);
        submenu.entryOf(paused.uuid)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.shown, 1, 20000);
        QVERIFY2(told.contains("paused"), qPrintable(told));
        QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 30000);
        // The signal's second argument is true if the guest reacted, the opposite of guestIgnores.
        QCOMPARE(checked.first().at(1).toBool(), !guestIgnores);
        const QList<QStringList> calls = callsOf(sshd.sim());
        QVERIFY(calls.contains(QStringList({ "controlvm", paused.uuid, "resume" })));
        QVERIFY(calls.contains(QStringList({ "controlvm", paused.uuid, "acpipowerbutton" })));
        // A guest that ignores the button is still running and causes one alert; one that reacts
        // is off and causes none.
        QCOMPARE(sshd.sim().isRunning(paused.uuid), guestIgnores);
        QCOMPARE(h.prompts.alerts.size(), guestIgnores ? 1 : 0);
        if (guestIgnores)
            QVERIFY(h.prompts.alerts.first().message.contains("Sleeper"));
        QVERIFY(h.settle());
    }

    // A machine chosen while its host cannot answer is neither started nor
    // stopped, and the user is told why, naming the machine and the host.
    void choiceOnAHostGoneBad_data()
    {
        // Each reason is a fragment of the alert's informative text. "2 seconds" comes from the
        // bound of 2000 ms set in the test.
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("reason");
        QTest::newRow("hung") << "hung"
                              << "2 seconds";
        QTest::newRow("changed key") << "changed key"
                                     << "host key has changed";
    }
    void choiceOnAHostGoneBad()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, reason);
        SshdFixture sshd;
        QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
        const Machine stopped = VBoxFixture::machine("Quiet", 1);
        sshd.writeMachines({ stopped });
        sshd.trustKey();
        RemoteHost host = sshd.host();
        host.name = QStringLiteral("Lab");

        ControllerHarness h;
        h.answerBoundMs = 2000;
        // The host is healthy at this point; the entry has to exist before the trouble begins, or
        // there would be nothing to choose.
        const HostSubmenu &submenu = startWithHost(h, sshd, host);
        QTRY_VERIFY_WITH_TIMEOUT(submenu.entryOf(stopped.uuid), 20000);

        // From here the menu shows a state that the host can no longer confirm. One trouble leaves
        // the connection working but "list" unanswered, the other makes ssh refuse the new key.
        if (trouble == "hung")
            sshd.sim().setConfig({ { "neverAnswer", "list" } });
        else
            QVERIFY(sshd.replaceKey());
        // Cleared after the trouble is set, so the search for "startvm" below sees only calls that
        // follow the choice.
        sshd.sim().clearCalls();
        submenu.entryOf(stopped.uuid)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(h.prompts.alerts.size(), 1, 20000);
        const UserPrompts::Alert &alert = h.prompts.alerts.first();
        QVERIFY2(alert.message.contains("Lab"), qPrintable(alert.message));
        QVERIFY2(alert.informative.contains("Quiet"), qPrintable(alert.informative));
        QVERIFY2(alert.informative.contains(reason), qPrintable(alert.informative));
        // The entry can be chosen again at once.
        QVERIFY(submenu.entryOf(stopped.uuid)->isEnabled());
        for (const QStringList &call : callsOf(sshd.sim()))
            QVERIFY2(!call.contains("startvm"), qPrintable(call.join(' ')));
        // Checked besides the log, so a start by any other call would be noticed too.
        QVERIFY(!sshd.sim().isRunning(stopped.uuid));
    }

    // A running machine with a remote-desktop port offers "Connect", which
    // opens its address with the desktop's handler; one without has only its
    // entry. Each is asked for its port once while it runs.
    void connectOpensTheRemoteDesktop()
    {
        SshdFixture sshd;
        QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
        const Machine shown = VBoxFixture::machine("Shown", 1);
        const Machine plain = VBoxFixture::machine("Plain", 2);
        // The second list gives "Shown" the remote-desktop port 5011; "Plain" is not in it and has
        // none.
        sshd.writeMachines({ shown, plain }, { { "Shown", 5011 } });
        sshd.sim().setRunning(shown.uuid, true);
        sshd.sim().setRunning(plain.uuid, true);
        sshd.trustKey();

        ControllerHarness h;
        const HostSubmenu &submenu = startWithHost(h, sshd, sshd.host());
        // The entry comes first and its submenu once the port is known, so both are awaited
        // together.
        QTRY_VERIFY_WITH_TIMEOUT(
            submenu.entryOf(shown.uuid) && submenu.entryOf(shown.uuid)->menu(), 20000);
        QVERIFY(submenu.entryOf(plain.uuid) && !submenu.entryOf(plain.uuid)->menu());
        // Two more refreshes with both machines still running must not ask again, so the count
        // below stays at 1.
        for (int refresh = 0; refresh < 2; ++refresh) {
            h.controller->refreshState();
            QVERIFY(h.settle());
        }
        for (const Machine &machine : { shown, plain }) {
            // count() compares whole argument lists, so other queries about the same machine do
            // not add to it.
            const QStringList asked { "showvminfo", machine.uuid, "--machinereadable" };
            QCOMPARE(callsOf(sshd.sim()).count(asked), 1);
        }
        const QList<QAction *> choices = submenu.entryOf(shown.uuid)->menu()->actions();
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices.at(0)->text(), QStringLiteral("Connect"));
        choices.at(0)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(h.openedUrls.size(), 1, 20000);
        QCOMPARE(h.openedUrls.first(), QUrl(QStringLiteral("rdp://127.0.0.1:5011")));
    }

    // Hosts added and removed in Preferences come and go in the menu.
    void hostsFollowPreferences()
    {
        SshdFixture sshd;
        QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
        sshd.writeMachines({ VBoxFixture::machine("Alpha", 1) });
        sshd.trustKey();

        ControllerHarness h;
        h.fixture.writeVirtualBox({});
        h.sshConnection.configFile = sshd.clientConfig();
        VMAppController &controller = h.start();
        QVERIFY(controller.hostMenus().empty());
        // The number of entries without hosts, against which adding and removing are measured.
        const qsizetype entries = controller.statusMenu()->actions().size();
        controller.showPreferences();
        QVERIFY(h.settle());

        // The store is written before the signal is emitted, because the signal carries no hosts
        // and only says that they changed.
        Options::Hosts.write(*h.store, { sshd.host() });
        emit controller.preferences()->hostsChanged();
        // Checked right after the signal without polling: the submenu has to be there at once,
        // while its machines arrive later over ssh.
        QCOMPARE(controller.hostMenus().size(), size_t(1));
        QCOMPARE(controller.statusMenu()->actions().size(), entries + 1);
        QTRY_COMPARE_WITH_TIMEOUT(
            machinesOf(*controller.hostMenus().front()), QStringList { "Alpha" }, 20000);

        Options::Hosts.write(*h.store, {});
        emit controller.preferences()->hostsChanged();
        // Removal is immediate as well, and references to the removed submenu must not be used
        // from here on.
        QVERIFY(controller.hostMenus().empty());
        QCOMPARE(controller.statusMenu()->actions().size(), entries);
        QVERIFY(h.settle());
    }

    // Names from the host are text: shown as given, never part of a command.
    void hostileNamesStayText()
    {
        SshdFixture sshd;
        QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
        // A file in the remote home that exists only if a shell has run the name as a command.
        const QString marker = sshd.remoteHome() + QStringLiteral("/touched");
        Machine hostile = VBoxFixture::machine("x", 1);
        // A command, a right-to-left override and a length no entry has room for.
        hostile.name = QStringLiteral("$(touch %1)'; touch %1; echo \"{x}").arg(marker)
            + QString(2000, QLatin1Char('x')) + QStringLiteral("\u202Egpj.exe");
        sshd.writeMachines({ hostile });
        sshd.trustKey();

        ControllerHarness h;
        const HostSubmenu &submenu = startWithHost(h, sshd, sshd.host());
        // The full name has to come through unchanged; only what is displayed gets shortened.
        QTRY_COMPARE_WITH_TIMEOUT(machinesOf(submenu), QStringList { hostile.name }, 20000);
        // Shown with its marks and bounded, in the entry and its tooltip.
        QTextDocument tip;
        // The tooltip is HTML, so it is turned into the text a user would read before it is
        // measured.
        tip.setHtml(submenu.entryOf(hostile.uuid)->toolTip());
        // The name has over 2000 characters, so staying under 120 means that it was cut; the raw
        // override character must be gone from both texts.
        for (const QString &shown : { submenu.entryOf(hostile.uuid)->text(), tip.toPlainText() }) {
            QVERIFY2(shown.size() < 120, qPrintable(shown));
            QVERIFY2(!shown.contains(QChar(0x202E)), qPrintable(shown));
        }
        // The override appears as a written mark, and the end of the name survives the cut, so the
        // file ending stays readable.
        QVERIFY2(tip.toPlainText().contains(QStringLiteral("[U+202E]gpj.exe")),
            qPrintable(tip.toPlainText()));
        submenu.entryOf(hostile.uuid)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(sshd.sim().isRunning(hostile.uuid), 20000);
        QVERIFY(h.settle());
        // Looked for only after the machine runs and all work is done, so a command run late would
        // be seen too.
        QVERIFY(!QFile::exists(marker));
        // The machine is started by its UUID, so no part of the name should turn up in the
        // arguments.
        for (const QStringList &call : callsOf(sshd.sim()))
            QVERIFY2(!call.join(' ').contains("touch"), qPrintable(call.join(' ')));
    }

    // An unknown key is shown with its fingerprint and taken only on the
    // user's word; declined, nothing is written.
    void hostKeyIsAcceptedOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("declined") << false;
    }
    void hostKeyIsAcceptedOnlyWhenAsked()
    {
        QFETCH(bool, accept);
        SshdFixture sshd;
        QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
        sshd.writeMachines({ VBoxFixture::machine("Alpha", 1) });
        // Without a known key the host cannot be asked for machines, and the submenu offers the
        // key entry instead.
        sshd.forgetKey();

        ControllerHarness h;
        const HostSubmenu &submenu = startWithHost(h, sshd, sshd.host());
        QTRY_VERIFY_WITH_TIMEOUT(submenu.hostKeyEntry()->isVisible(), 20000);

        QProcess keygen;
        keygen.start(QStringLiteral("ssh-keygen"), { "-lf", sshd.hostKeyPublicPath() });
        QVERIFY(keygen.waitForFinished(10000));
        // ssh-keygen prints length, fingerprint, comment and type separated by spaces, as in "256
        // SHA256:... name (ED25519)", so field 1 is the fingerprint.
        const QString fingerprint
            = QString::fromUtf8(keygen.readAllStandardOutput()).section(' ', 1, 1);
        QVERIFY(fingerprint.startsWith("SHA256:"));

        // Queued before the trigger. Accepting is the alternate answer and declining the default
        // one.
        h.prompts.answers << (accept ? UserPrompts::Answer::Alternate
                                     : UserPrompts::Answer::Default);
        submenu.hostKeyEntry()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(h.prompts.alerts.size(), 1, 20000);
        QVERIFY2(h.prompts.alerts.first().informative.contains(fingerprint),
            qPrintable(h.prompts.alerts.first().informative));
        QVERIFY(h.settle());
        QFile known(sshd.knownHostsPath());
        // A file that is missing or cannot be opened counts as empty, which is a valid result when
        // the key is declined.
        const QByteArray written = known.open(QIODevice::ReadOnly) ? known.readAll() : QByteArray();
        if (!accept) {
            QVERIFY(written.trimmed().isEmpty());
            // After declining, the entry stays, so the user can still accept the key later.
            QVERIFY(submenu.hostKeyEntry()->isVisible());
            return;
        }
        QVERIFY(!written.trimmed().isEmpty());
        // Accepting is enough to bring the machines; the test triggers no refresh of its own.
        QTRY_COMPARE_WITH_TIMEOUT(machinesOf(submenu), QStringList { "Alpha" }, 20000);
        QVERIFY(!submenu.hostKeyEntry()->isVisible());
        // Still the one question from before: accepting must not lead to a second alert.
        QCOMPARE(h.prompts.alerts.size(), 1);
    }
};

QTEST_MAIN(tst_RemoteHosts)
#include "tst_RemoteHosts.moc"
