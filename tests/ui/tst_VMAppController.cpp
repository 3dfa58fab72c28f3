/*
 * Drives the tray menu's controller through whole user scenarios and compares the menu, the
 * alerts, the stored settings and the commands the simulated VirtualBox tool received. The usual
 * path is to write machine files through the fixture, set options and simulator state on a
 * ControllerHarness, call start(), act on the menu as a user would, wait with settle() or a QTRY
 * macro, then compare. Order matters: what start-up should see is set before start(), while
 * simulator delays and failures meant for a later choice are set after it, and counters are
 * cleared just before the step under test. Tool runs finish asynchronously, so a comparison made
 * too early would see the state from before the answer.
 */
#include "BundleImages.h"
#include "ControllerHarness.h"
#include "DialogWatcher.h"
#include "IconHelpers.h"
#include "MachineTableModel.h"
#include "MenuIconPainter.h"
#include "StopDialog.h"
#include "VMMenuItem.h"
#include "VMPreferences.h"
#include "VMWindow.h"
#include "core/RunningMachines.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {
using Machine = VBoxFixture::Machine;
// The title ends in one ellipsis character, not three dots. Expected menus in menuLayout and
// hostMenuShape share this constant, so a changed title needs one edit here.
const QString ellipsisPreferences = QStringLiteral("Preferences\u2026");

// The menu as text: machine entries by name, "-" for separators.
QStringList menuTitles(QMenu *menu)
{
    QStringList titles;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->isSeparator())
            titles << QStringLiteral("-");
        else if (auto *item = qobject_cast<VMMenuItem *>(action))
            titles << item->machineName();
    }
    return titles;
}

// The fixture's machines and the controller's records are different types. Converting here lets
// one list serve both as the order put into the store and as the value expected back from
// virtualMachines() or machineOrder().
MachineRecord recordOf(const Machine &machine)
{
    return MachineRecord(machine.name, machine.uuid);
}

// The answer given to DialogWatcher by tests that ask just whether the stop dialog came up.
// Cancelling sends no stop command, so the machine must still run afterwards and the dialog does
// not stay open to hold the test.
void cancelDialog(StopDialog *dialog)
{
    dialog->shutCancel();
}

// Compares the first argument alone, so starts with different options count alike: both "startvm,
// uuid" and "startvm, --type, headless, uuid" count for "startvm". value(0) gives an empty string
// for an empty call, where at(0) would be out of range.
int countOf(const QList<QStringList> &calls, const QString &command)
{
    int count = 0;
    for (const QStringList &call : calls)
        count += call.value(0) == command ? 1 : 0;
    return count;
}

// Makes a file look changed without changing its content: opening for reading and writing does not
// truncate it. The date is set a minute ahead because a file written moments ago could otherwise
// get the same date on a file system with coarse time stamps, and the change would go unseen.
void touch(const QString &path)
{
    QFile file(path);
    // setFileTime needs an open file. A failing QVERIFY returns from this helper alone: the
    // failure is recorded, but the calling test goes on to its next line.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(
        QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
}

// Counts the entry events an open menu handles as open: QMenu lays out all
// its entries again for each of them.
class OpenMenuLayouts : public QObject
{
public:
    // Counting begins with construction, so the object is made after the menu has opened and
    // settled; entries added earlier are not in the count. The menu is not owned and has to
    // outlive the use of this object. Qt drops the filter by itself when the object is destroyed.
    explicit OpenMenuLayouts(QMenu *menu)
        : m_menu(menu)
    {
        menu->installEventFilter(this);
    }
    // Read directly by the test after the update. It counts events, so three entries added one by
    // one to a visible menu give 3, and a hidden menu gives 0.
    int count = 0;

protected:
    // Runs before the menu handles the event, so isVisible() tells the state in which the menu is
    // about to handle it. A menu that is hidden while its entries change is therefore not counted.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_menu && m_menu->isVisible()
            && (type == QEvent::ActionAdded || type == QEvent::ActionChanged
                || type == QEvent::ActionRemoved))
            ++count;
        // The event must go on to the menu. Returning true would swallow it, and the menu would
        // never learn of the entries whose layout is being checked.
        return false;
    }

private:
    QMenu *m_menu;
};
} // namespace

// QtTest runs each private slot as a test, and a slot with a matching _data function once per row.
// Every test builds its own ControllerHarness, so stored options and counters do not carry over
// from one row to the next. What does carry over belongs to the process, such as the cursor
// position and the application's window icon; tests that depend on these set them themselves.
class tst_VMAppController : public QObject
{
    Q_OBJECT

private slots:
    void menuLayout_data()
    {
        QTest::addColumn<QList<Machine>>("machines");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("titles");
        // The fixed tail is the same for every row, so a row adds just the machine names it
        // expects in front. With machines A and B and B hidden, the expected list is A followed by
        // this tail.
        const QStringList fixed { "-", "Launch VirtualBox", "-", ellipsisPreferences, "Quit" };
        QTest::newRow("no machines") << QList<Machine> {} << QStringList {} << fixed;
        QTest::newRow("three machines") << QList<Machine> { VBoxFixture::machine("A", 1),
            VBoxFixture::machine("B", 2), VBoxFixture::machine("C", 3) }
                                        << QStringList {} << QStringList { "A", "B", "C" } + fixed;
        QTest::newRow("hidden machine left out")
            << QList<Machine> { VBoxFixture::machine("A", 1), VBoxFixture::machine("B", 2) }
            << QStringList { "B" } << QStringList { "A" } + fixed;
        // Mixes what could go wrong on the way to the screen: an ampersand that Qt would take for
        // a mnemonic, quotes and tags that rich text would interpret, right-to-left letters, and a
        // character above U+FFFF, which a QString holds as two units.
        const QString odd = QStringLiteral("R&D <b>\"x\"</b> \u05e9\u05dc\u05d5\u05dd \U0001F600");
        QTest::newRow("names shown as typed") << QList<Machine> { VBoxFixture::machine(odd, 1) }
                                              << QStringList {} << QStringList { odd } + fixed;
        // Holds an entity already written out as a name. Escaping has to turn its ampersand into
        // another entity, so that the user reads the five characters as typed and not a single
        // ampersand.
        const QString markup = QStringLiteral("<h1>Big</h1> <a href=\"file:///etc/passwd\">x</a> "
                                              "&amp; <img src=\"/x.png\">");
        QTest::newRow("markup shown as typed") << QList<Machine> { VBoxFixture::machine(markup, 1) }
                                               << QStringList {} << QStringList { markup } + fixed;
    }

    void menuLayout()
    {
        QFETCH(QList<Machine>, machines);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, titles);
        ControllerHarness h;
        h.fixture.writeVirtualBox(machines);
        MachineRecords order;
        // order collects every machine, hidden ones included, because hiding takes a machine out
        // of the menu but must not take it out of the stored order that is compared below.
        for (const Machine &machine : machines) {
            order << recordOf(machine);
            if (hidden.contains(machine.name))
                h.store->setMachineOption(machine.uuid, SettingsKeys::HideFromMenu, true);
        }
        // Without hidden machines no order is stored beforehand. The later comparison with
        // machineOrder() then checks that start-up itself stored the machines in the sequence of
        // the settings file; with hidden machines it checks that the given order was kept.
        if (!hidden.isEmpty())
            h.store->setMachineOrder(order);
        VMAppController &controller = h.start();

        QCOMPARE(menuTitles(controller.statusMenu()), titles);
        // virtualMachines() and vmMenuItems() run in parallel: entry i belongs to record i. The
        // loop checks this pairing and also that the machine entries sit at the very top of the
        // menu, where action i is entry i.
        QCOMPARE(controller.vmMenuItems().size(), controller.virtualMachines().size());
        for (int i = 0; i < controller.vmMenuItems().size(); ++i) {
            QCOMPARE(controller.statusMenu()->actions().at(i), controller.vmMenuItems().at(i));
            QCOMPARE(controller.vmMenuItems().at(i)->machineName(),
                controller.virtualMachines().at(i).name());
            // '&' must not become a mnemonic.
            QCOMPARE(controller.vmMenuItems().at(i)->text(),
                VMMenuItem::shownTitle(controller.virtualMachines().at(i).name()));
        }
        QCOMPARE(h.store->machineOrder(), order);
        for (VMMenuItem *item : controller.vmMenuItems()) {
            // The tooltip shows the name as typed, never as markup.
            QTextDocument tooltip;
            // Parsing the tooltip as HTML and reading it back as plain text is a round trip. A
            // name such as the one with the h1 tag comes back complete only if it was escaped;
            // unescaped, its tags would be gone and the comparison would fail.
            tooltip.setHtml(item->toolTip());
            QCOMPARE(tooltip.toPlainText(), item->machineName() + " (not running)");
            QCOMPARE(item->statusTip(), item->machineName() + " (not running)");
        }
        QVERIFY(h.prompts.alerts.isEmpty());
        QCOMPARE(h.terminations, 0);
        QVERIFY(!controller.isStarting());
    }

    // No VirtualBox at all (no tool, no settings file): one alert and its
    // three ways. Quit says nothing more; going on (with or without the
    // download page) leaves the tray with a line that says so and a way to
    // locate VirtualBox, which fills the menu without a restart.
    void noVirtualBox_data()
    {
        // The answer travels as an int and is cast back in the test, which spares
        // UserPrompts::Answer from having to be known to Qt's meta-type system.
        QTest::addColumn<int>("answer");
        QTest::newRow("quit") << int(UserPrompts::Answer::Leave);
        QTest::newRow("open the download page") << int(UserPrompts::Answer::Alternate);
        QTest::newRow("dismissed") << int(UserPrompts::Answer::Dismissed);
    }

    void noVirtualBox()
    {
        QFETCH(int, answer);
        ControllerHarness h;
        QVERIFY(!QFile::exists(h.fixture.settingsPath()));
        // The stored location names a folder that is not there, and no settings file exists
        // either. Both are needed: a settings file would give the controller machines to show even
        // without the tool.
        h.store->setString(SettingsKeys::AppLocation, h.fixture.home() + "/nowhere");
        // The scripted answer has to be in place before start(), because the alert comes up while
        // start() runs.
        h.prompts.answers = { UserPrompts::Answer(answer) };
        VMAppController &controller = h.start();
        QCOMPARE(h.prompts.messages(),
            QStringList { QStringLiteral("Failed to find the VirtualBox application") });
        // Reads the menu as the user sees it: hidden actions and separators are left out and
        // disabled ones are marked with "(off)". The controller is captured by reference, so a
        // later call shows the menu of that moment.
        const auto visibleTitles = [&controller] {
            QStringList titles;
            for (QAction *action : controller.statusMenu()->actions()) {
                if (action->isVisible() && !action->isSeparator())
                    titles << action->text() + (action->isEnabled() ? "" : " (off)");
            }
            return titles;
        };
        // Leave ends the test here. The two other answers keep the application alive, and
        // everything below is about the menu that stays.
        if (UserPrompts::Answer(answer) == UserPrompts::Answer::Leave) {
            // The end follows, and nothing more is seen on the way.
            QTRY_COMPARE(h.terminations, 1);
            QCOMPARE(h.prompts.alerts.size(), 1);
            QVERIFY(!controller.showsVirtualBoxMissing());
            QVERIFY(h.openedPages.isEmpty());
            return;
        }
        // The comparison on the right is a bool used as a count: true asks for exactly one opened
        // page, false for none.
        QCOMPARE(
            h.openedPages.size(), UserPrompts::Answer(answer) == UserPrompts::Answer::Alternate);
        QVERIFY(controller.showsVirtualBoxMissing());
        QCOMPARE(visibleTitles().mid(0, 2),
            QStringList(
                { "VirtualBox not found (off)", QStringLiteral("Locate VirtualBox\u2026") }));
        QVERIFY(controller.vmMenuItems().isEmpty());

        // Menu openings ask no more, and nothing ends.
        for (int i = 0; i < 2; ++i) {
            // Each opening starts a refresh, which might find VirtualBox missing again. Two rounds
            // show that neither the second nor a later refresh repeats the alert; the count stays
            // at the one from start-up.
            controller.menuNeedsUpdate();
            QVERIFY(h.settle());
        }
        QCOMPARE(h.prompts.alerts.size(), 1);
        QCOMPARE(h.terminations, 0);
        QVERIFY(!controller.hasTerminated());

        // VirtualBox installed meanwhile, with a machine; located from the menu.
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        // Queues the folder that the Locate entry's prompt will return. It has to be set before
        // the trigger, as does the settings file written above, since locating reads both.
        h.prompts.chosen = { SimControl::simDir() };
        QAction *locate = nullptr;
        for (QAction *action : controller.statusMenu()->actions()) {
            if (action->text() == QStringLiteral("Locate VirtualBox\u2026"))
                locate = action;
        }
        QVERIFY(locate);
        locate->trigger();
        // Locating goes on after trigger() has returned, so the entry is waited for. The stored
        // location is compared further down because it must now name the chosen folder, or the
        // next start would ask again.
        QTRY_COMPARE(controller.vmMenuItems().size(), 1);
        QVERIFY(h.settle());
        QCOMPARE(controller.vmMenuItems().at(0)->machineName(), QStringLiteral("A"));
        QVERIFY(!controller.showsVirtualBoxMissing());
        QCOMPARE(h.store->stringValue(SettingsKeys::AppLocation), SimControl::simDir());
        QCOMPARE(h.prompts.alerts.size(), 1);
        QCOMPARE(h.terminations, 0);
    }

    // VirtualBox replaces VirtualBox.xml by renaming: a file missing or
    // broken for a moment is read again a little later; only a file that
    // stays so ends the application, after its alert.
    void failedSettingsFileEndsTheApplication_data()
    {
        // Empty settings mean that the file is removed; other bytes replace its content. comesBack
        // then tells whether the good file is restored before the retry, so that two kinds of
        // damage times two outcomes give four rows.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<bool>("comesBack");
        const QString missing = "Unable to find 'VirtualBox.xml' in the folder 'VirtualBox'";
        QTest::newRow("missing for good") << QByteArray() << missing << false;
        QTest::newRow("malformed for good")
            << QByteArray("<VirtualBox><Global>") << "VirtualBox.xml" << false;
        QTest::newRow("missing for a moment") << QByteArray() << missing << true;
        QTest::newRow("malformed for a moment")
            << QByteArray("<VirtualBox><Global>") << "VirtualBox.xml" << true;
    }

    void failedSettingsFileEndsTheApplication()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, informative);
        QFETCH(bool, comesBack);
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        // The stored order and the start option do double duty. In the rows that recover, the
        // option proves that start-up still runs to its end; in the rows that fail, the order must
        // survive, since a failed read must not be taken for an empty machine list.
        h.store->setMachineOrder({ recordOf(a) });
        h.store->setMachineOption(a.uuid, SettingsKeys::StartAtLaunch, true);
        QFile good(h.fixture.settingsPath());
        QVERIFY(good.open(QIODevice::ReadOnly));
        // The good content is kept before the file is damaged, so that the rows where it comes
        // back restore exactly the same bytes.
        const QByteArray content = good.readAll();
        good.close();
        if (settings.isEmpty())
            QVERIFY(QFile::remove(h.fixture.settingsPath()));
        else
            VBoxFixture::writeFile(h.fixture.settingsPath(), settings);
        // Started before the controller, so the measured time covers at least the whole retry
        // delay. That makes the later check for an alert no earlier than DelayMs meaningful.
        QElapsedTimer timer;
        timer.start();
        // Not waiting for the start-up's tool run: on a loaded machine it
        // may take longer than the retry's delay.
        VMAppController &controller = h.start(false);
        // Nothing is decided at once, and the UI thread does not wait.
        QVERIFY(h.prompts.alerts.isEmpty());
        // Guards the rows where the file comes back: restoring it tests the retry only if the
        // delay has not run out yet. It also catches a start() that blocks while it waits for the
        // file.
        QVERIFY(timer.elapsed() < SettingsFileRetry::DelayMs);
        if (comesBack) {
            VBoxFixture::writeFile(h.fixture.settingsPath(), content);
            QTRY_COMPARE(controller.vmMenuItems().size(), 1);
            QVERIFY(h.prompts.alerts.isEmpty());
            QCOMPARE(h.terminations, 0);
            // The first good read after VirtualBox's first answer starts
            // machines at launch; a VirtualBox that could not read its file
            // is asked again two seconds later.
            QTRY_VERIFY_WITH_TIMEOUT(h.sim.isRunning(a.uuid), 20000);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(h.prompts.alerts.size(), 1, 20000);
        // An alert before the delay had passed would mean that the first failed read was already
        // taken as final.
        QVERIFY(timer.elapsed() >= SettingsFileRetry::DelayMs);
        QCOMPARE(h.prompts.alerts.at(0).message,
            QStringLiteral("Failed to open VirtualBox settings file"));
        QVERIFY2(h.prompts.alerts.at(0).informative.contains(informative),
            qPrintable(h.prompts.alerts.at(0).informative));
        QCOMPARE(h.prompts.alerts.at(0).defaultButton, QStringLiteral("OK"));
        // A missing file is named with its full path, to make or to find.
        const QString lookedFor
            = QStringLiteral("Ostrel looked for %1.").arg(h.fixture.settingsPath());
        // Compares two bools, so it checks both directions: the sentence with the path is present
        // when the file was removed and absent when the file exists but cannot be parsed.
        QCOMPARE(h.prompts.alerts.at(0).informative.contains(lookedFor), settings.isEmpty());
        QCOMPARE(h.terminations, 1);
        QVERIFY(controller.hasTerminated());
        // Ending the application must leave the stored order as it was; overwriting it after a
        // failed read would lose the user's arrangement for the next start.
        QCOMPARE(h.store->machineOrder(), MachineRecords({ recordOf(a) }));
        QVERIFY(!h.sim.isRunning(a.uuid));
    }

    // A machine file that cannot be read leaves its machine in the menu at
    // its place, disabled and marked, until the file is back.
    void unreadableMachineFileShowsAnInaccessibleEntry_data()
    {
        QTest::addColumn<QByteArray>("machineFile"); // empty: the folder is moved away
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder moved away") << QByteArray() << "Unable to find '";
        QTest::newRow("not parseable") << QByteArray("<VirtualBox><Mach") << "at byte";
    }

    void unreadableMachineFileShowsAnInaccessibleEntry()
    {
        QFETCH(QByteArray, machineFile);
        QFETCH(QString, reason);
        ControllerHarness h;
        const QList<Machine> machines { VBoxFixture::machine("A", 1),
            VBoxFixture::machine("B & <b>", 2), VBoxFixture::machine("C", 3) };
        h.fixture.writeVirtualBox(machines);
        // The order is the reverse of the settings file, C, B, A, with the unreadable machine in
        // the middle. An entry appended at the end or put back in file order would then be noticed
        // at index 1.
        const MachineRecords order { recordOf(machines[2]), recordOf(machines[1]),
            recordOf(machines[0]) };
        h.store->setMachineOrder(order);
        // Written under their raw keys and compared as a whole map later. A machine that cannot be
        // read for a while must not have its options cleaned away, or they would be gone when its
        // file returns.
        const QVariantMap options { { "VMHeadless", true }, { "VMStartAtLaunch", true },
            { "VMMachineName", machines[1].name } };
        h.store->setAllMachineOptions({ { machines[1].uuid, options } });
        const QString folder = h.fixture.vboxHome() + "/Machines/" + machines[1].name;
        const QString file = folder + "/" + machines[1].name + ".vbox";
        QFile original(file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // Kept for the row that overwrites the file. The other row needs no copy, since moving the
        // folder back restores everything.
        const QByteArray content = original.readAll();
        original.close();
        if (machineFile.isEmpty())
            QVERIFY(QDir().rename(folder, folder + "-moved"));
        else
            VBoxFixture::writeFile(file, machineFile);

        VMAppController &controller = h.start();
        QCOMPARE(controller.virtualMachines(), order);
        QCOMPARE(h.store->machineOrder(), order);
        QCOMPARE(h.store->machineOptions(machines[1].uuid), options);
        VMMenuItem *entry = controller.vmMenuItems().at(1);
        // Qt shows a doubled ampersand as one, so "B & <b>" has the action text "B && <b>". The
        // tags stay as they are, because an action's text is not rich text.
        QCOMPARE(entry->text(), QString(machines[1].name).replace("&", "&&"));
        QVERIFY(!entry->isEnabled());
        QVERIFY2(entry->statusTip().contains("inaccessible") && entry->statusTip().contains(reason),
            qPrintable(entry->statusTip()));
        QTextDocument tooltip;
        tooltip.setHtml(entry->toolTip());
        QCOMPARE(tooltip.toPlainText(), entry->statusTip());
        QVERIFY(controller.vmMenuItems().at(0)->isEnabled());
        // Not started at launch: VirtualBox cannot run what it cannot read.
        QVERIFY(!h.sim.isRunning(machines[1].uuid));
        QVERIFY(!h.toolCalls().contains(QStringList({ "startvm", machines[1].uuid })));
        // Chosen anyway (a queued trigger): no tool run.
        h.sim.clearCalls();
        // Called directly because trigger() on a disabled action does nothing and would never
        // reach this code. The refusal has to come from startMachine() itself, and silently: no
        // tool run and no alert.
        controller.startMachine(entry, false);
        QVERIFY(h.toolCalls().isEmpty());
        QVERIFY(h.prompts.alerts.isEmpty());
        QCOMPARE(h.terminations, 0);

        if (machineFile.isEmpty())
            QVERIFY(QDir().rename(folder + "-moved", folder));
        else
            VBoxFixture::writeFile(file, content);
        // Neither VirtualBox.xml nor the running machines changed: the next
        // opening finds the file anyway.
        controller.refreshState();
        // The same order with the entry enabled, and the untouched options, show that the machine
        // took up its old place and was not treated as a new one.
        QVERIFY(h.settle());
        QCOMPARE(controller.virtualMachines(), order);
        QVERIFY(controller.vmMenuItems().at(1)->isEnabled());
        QVERIFY(controller.vmMenuItems().at(1)->statusTip().endsWith("(not running)"));
        QCOMPARE(h.store->machineOptions(machines[1].uuid), options);
    }

    void startAtLaunchRunsOnceAndOnlyForKnownMachines()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1), b = VBoxFixture::machine("B", 2);
        h.fixture.writeVirtualBox({ a, b });
        // B is left out of the stored order, so it is new to the store at this start, while A is
        // known. Only A carries the start option.
        h.store->setMachineOrder({ recordOf(a) });
        h.store->setMachineOption(a.uuid, SettingsKeys::StartAtLaunch, true);
        h.store->setMachineOption(a.uuid, SettingsKeys::Headless, true);
        VMAppController &controller = h.start();
        const QStringList start { "startvm", "--type", "headless", a.uuid };
        // The whole call list is compared, so an extra start of B or a second list run fails here.
        // The sequence matters too: the list comes first, since a start may follow only once it is
        // known what already runs.
        QCOMPARE(h.toolCalls(), QList<QStringList>({ { "list", "--long", "runningvms" }, start }));
        // Started during the first rebuild: the icon comes from the text fetched before it.
        QVERIFY(controller.vmMenuItems().at(0)->statusTip().contains("not running"));
        // Opening Preferences brings a further rebuild. Starts at launch belong to the first one
        // after VirtualBox's answer, so the count of this exact command has to stay at one.
        controller.showPreferences();
        QVERIFY(h.settle());
        QCOMPARE(h.toolCalls().count(start), 1);
    }

    void rebuildRequestedDuringAStartAlertRunsAfterwards()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1), b = VBoxFixture::machine("B", 2);
        h.fixture.writeVirtualBox({ a, b });
        h.store->setMachineOrder({ recordOf(a), recordOf(b) });
        h.store->setMachineOption(a.uuid, SettingsKeys::StartAtLaunch, true);
        // Set before start(), as the failing start is one that start-up itself makes.
        h.sim.setConfig({ { "failStart", "modern" } });
        // "Preferences…" is chosen while the failed start's alert is up.
        h.prompts.whileShown = [&h] { h.controller->showPreferences(); };
        // The alert, and with it the nested call to showPreferences(), happens inside this call.
        // That is why the hook above goes through h.controller: the local reference does not exist
        // yet at that moment.
        VMAppController &controller = h.start();
        QCOMPARE(h.prompts.alerts.size(), 1);
        QCOMPARE(h.toolCalls().count(QStringList({ "startvm", a.uuid })), 1);
        // The files at once, the first answer's rebuild with its start, and
        // the one asked during the alert.
        QCOMPARE(h.rebuilds, 3);
        // The reads' memory goes back after the first, and once after the
        // last two.
        QTRY_COMPARE(h.memoryReleases, 2);
        QCOMPARE(controller.vmMenuItems().size(), 2);
        // Two machine entries and seven others: the line for no machines, the answer line, a
        // separator, Launch VirtualBox, a separator, Preferences and Quit. A rebuild that ran
        // inside another could leave entries twice, and this sum would be higher.
        QCOMPARE(controller.statusMenu()->actions().size(), 2 + 7);
        QCOMPARE(controller.virtualMachines(), MachineRecords({ recordOf(a), recordOf(b) }));
    }

    // A VirtualBox that floods its output costs neither memory nor the
    // menu: the list is cut at its cap and told once; a failed start's
    // alert keeps the first and last part of standard error.
    void floodingToolIsCutShort()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        // The flood is 200 MB against a cap of 4 MB. Collecting all of it would show as memory and
        // time; the limit of 20 seconds below is wide enough for a loaded machine.
        h.sim.setConfig({ { "flood", "list" }, { "floodBytes", 200 * 1024 * 1024 } });
        QElapsedTimer clock;
        clock.start();
        VMAppController &controller = h.start();
        controller.menuNeedsUpdate();
        QVERIFY(h.settle());
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        // Told in the menu, not by an alert out of the blue.
        QVERIFY(h.prompts.alerts.isEmpty());
        QVERIFY(controller.answerLine()->isVisible());
        QVERIFY(controller.answerLine()->toolTip().contains("printed more than 4 MB"));
        // The machine is still listed although the running list was cut off: entries come from the
        // files, and the tool's answer adds just their state.
        QCOMPARE(controller.vmMenuItems().size(), 1);

        // The new configuration replaces the flood of the list by one on the standard error of
        // startvm, together with a failing exit. That sends the text along the other path, into
        // the details of an alert.
        h.sim.setConfig({ { "failStart", "modern" }, { "flood", "startvm" },
            { "floodStream", "stderr" }, { "floodBytes", 50 * 1024 * 1024 } });
        controller.startVM(a.uuid);
        QVERIFY(h.settle());
        QCOMPARE(h.prompts.alerts.size(), 1);
        const QString details = h.prompts.alerts.at(0).details;
        // 50 MB of error text must shrink to less than 20 KB. The mark for the left-out bytes is
        // checked as well, so that a reader of the details can tell that something is missing
        // between the two parts.
        QVERIFY2(details.size() < 20 * 1024, qPrintable(QString::number(details.size())));
        QVERIFY(details.contains("bytes left out"));
    }

    void runningMachinesGetTheRunningMark()
    {
        ControllerHarness h;
        // One name is the beginning of the other. Matching the running list by a part of the name
        // would mark "Win" as running when just "Win 7" does.
        const Machine win = VBoxFixture::machine("Win", 1), win7 = VBoxFixture::machine("Win 7", 2);
        h.fixture.writeVirtualBox({ win, win7 });
        h.sim.setRunning(win7.uuid, true);
        VMAppController &controller = h.start();
        QVERIFY(controller.vmMenuItems().at(0)->statusTip().contains("not running"));
        QVERIFY(controller.vmMenuItems().at(1)->statusTip().endsWith("(running)"));
        QVERIFY(controller.vmMenuItems().at(1)->normalIcon()
            != controller.vmMenuItems().at(0)->normalIcon());
    }

    // The last row sets both options: remote desktop and headless each ask for a --type of their
    // own, and the command can carry one, so the remote desktop's has to win.
    void choosingAStoppedMachineStartsIt_data()
    {
        QTest::addColumn<bool>("headless");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("window") << false << false << QStringList {};
        QTest::newRow("headless") << true << false << QStringList { "--type", "headless" };
        QTest::newRow("remote desktop") << false << true << QStringList { "--type", "vrdp" };
        QTest::newRow("remote desktop wins") << true << true << QStringList { "--type", "vrdp" };
    }

    void choosingAStoppedMachineStartsIt()
    {
        QFETCH(bool, headless);
        QFETCH(bool, remote);
        QFETCH(QStringList, options);
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        VMAppController &controller = h.start();
        // The options are stored after start() and without asking for a rebuild, so the choice has
        // to read them from the store at the moment it is made.
        h.store->setMachineOption(a.uuid, SettingsKeys::Headless, headless);
        h.store->setMachineOption(a.uuid, SettingsKeys::RemoteDesktop, remote);
        h.sim.clearCalls();
        controller.vmMenuItems().at(0)->trigger();
        QVERIFY(h.settle());
        // A choice first asks which machines run and then starts the chosen one. Without that
        // list, a machine started elsewhere since the last refresh would be started a second time
        // instead of being shown.
        QCOMPARE(h.toolCalls(),
            QList<QStringList>({ { "list", "--long", "runningvms" },
                QStringList { "startvm" } + options + QStringList { a.uuid } }));
        QVERIFY(h.sim.isRunning(a.uuid));
        QVERIFY(h.prompts.alerts.isEmpty());
    }

    void failedStartIsReported()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        VMAppController &controller = h.start();
        // Set after start(), so start-up passes normally and the failure belongs to the click
        // alone. The alert has to name the machine, and its details have to carry the tool's own
        // error text.
        h.sim.setConfig({ { "failStart", "modern" } });
        controller.vmMenuItems().at(0)->trigger();
        QVERIFY(h.settle());
        QCOMPARE(h.prompts.alerts.size(), 1);
        QCOMPARE(h.prompts.alerts.at(0).message,
            QStringLiteral("Failed to launch the virtual machine 'A'"));
        QVERIFY(h.prompts.alerts.at(0).details.contains("VBoxManage: error:"));
    }

    void choosingARunningMachine_data()
    {
        // A QVariant without a value means that the setting is not written at all, which is not
        // the same as writing false: it tests the default. For a machine with a window the dialog
        // opens when exactly one of option and modifier is on; both on, as in the fourth row,
        // cancel out. A headless machine has no window to switch to, so it gets the dialog in
        // either case.
        QTest::addColumn<QVariant>("showStopDialog");
        QTest::addColumn<bool>("alternate");
        QTest::addColumn<bool>("headless");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("default: switch") << QVariant() << false << false << false;
        QTest::newRow("default + alternate: dialog") << QVariant() << true << false << true;
        QTest::newRow("stop dialog set: dialog") << QVariant(true) << false << false << true;
        QTest::newRow("stop dialog set + alternate: switch")
            << QVariant(true) << true << false << false;
        QTest::newRow("headless: always dialog") << QVariant(false) << false << true << true;
        QTest::newRow("headless + alternate: dialog") << QVariant(true) << true << true << true;
    }

    void choosingARunningMachine()
    {
        QFETCH(QVariant, showStopDialog);
        QFETCH(bool, alternate);
        QFETCH(bool, headless);
        QFETCH(bool, dialog);
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        VMAppController &controller = h.start();
        if (showStopDialog.isValid())
            h.store->setBool(SettingsKeys::ShowStopDialog, showStopDialog.toBool());
        h.store->setMachineOption(a.uuid, SettingsKeys::Headless, headless);
        controller.vmMenuItems().at(0)->trigger(); // starts it
        QVERIFY(h.settle());
        // A switch needs the process that owns the machine's window, and that window appears some
        // time after the start command. Headless machines never get one, so they skip the wait.
        QTRY_VERIFY_WITH_TIMEOUT(headless || h.sim.windowPid(a.uuid) > 0, 10000);
        // Set only now, so that the first trigger, which starts the machine, is a plain choice.
        h.alternateHeld = alternate;

        DialogWatcher watcher(controller, cancelDialog);
        controller.vmMenuItems().at(0)->trigger();
        if (dialog) {
            QTRY_COMPARE(watcher.shown, 1);
            // Dialog and switch exclude each other, so both branches check the expected effect and
            // the absence of the other one.
            QVERIFY(h.activated.isEmpty());
        } else {
            QTRY_COMPARE(h.activated, QList<qint64>({ h.sim.windowPid(a.uuid) }));
            QCOMPARE(watcher.shown, 0);
        }
        QVERIFY(h.settle());
        QVERIFY(h.sim.isRunning(a.uuid));
    }

    // Where the tray's host draws the menu no click carries a modifier: a
    // running machine offers both of its ways in a submenu, the option's
    // way first; one that has a single way stays a single entry. The
    // icon's tooltip counts the running machines on either kind of tray.
    void hostMenuShape_data()
    {
        QTest::addColumn<bool>("hostDraws");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("showStopDialog");
        QTest::addColumn<bool>("headless");
        QTest::addColumn<QStringList>("choices");
        // The table gives the choices in order, because the order carries meaning: the first one
        // is what a plain click would do on a tray where Qt draws the menu. With the option on,
        // "Stop" therefore moves in front of "Show".
        const QString show = QStringLiteral("Show");
        const QString stop = QStringLiteral("Stop\u2026");
        QTest::newRow("host, stopped") << true << false << false << false << QStringList {};
        QTest::newRow("host, stopped, option on")
            << true << false << true << false << QStringList {};
        QTest::newRow("host, running")
            << true << true << false << false << QStringList { show, stop };
        QTest::newRow("host, running, option on")
            << true << true << true << false << QStringList { stop, show };
        QTest::newRow("host, running headless") << true << true << false << true << QStringList {};
        QTest::newRow("Qt's menu, running") << false << true << false << false << QStringList {};
        QTest::newRow("Qt's menu, running, option on")
            << false << true << true << false << QStringList {};
    }

    void hostMenuShape()
    {
        QFETCH(bool, hostDraws);
        QFETCH(bool, running);
        QFETCH(bool, showStopDialog);
        QFETCH(bool, headless);
        QFETCH(QStringList, choices);
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        const Machine b = VBoxFixture::machine("B", 2);
        h.fixture.writeVirtualBox({ a, b });
        // Set before start(), since the controller shapes its entries during the first build.
        h.hostDrawsMenu = hostDraws;
        h.store->setBool(SettingsKeys::ShowStopDialog, showStopDialog);
        h.sim.setRunning(a.uuid, running);
        VMAppController &controller = h.start();
        // As Preferences sets it: the rebuild it asks for shows it.
        h.store->setMachineOption(a.uuid, SettingsKeys::Headless, headless);
        controller.update();
        QVERIFY(h.settle());
        QCOMPARE(controller.hostDrawsMenu(), hostDraws);
        QCOMPARE(menuTitles(controller.statusMenu()),
            QStringList({ "A", "B", "-", "Launch VirtualBox", "-", ellipsisPreferences, "Quit" }));
        QStringList shown;
        // An entry without a submenu leaves the list empty, which is what the rows with no choices
        // expect. So a single list covers both whether there is a submenu and what it offers.
        if (QMenu *submenu = controller.vmMenuItems().at(0)->menu()) {
            const QList<QAction *> actions = submenu->actions();
            for (const QAction *action : actions)
                shown << action->text();
        }
        QCOMPARE(shown, choices);
        QVERIFY(!controller.vmMenuItems().at(1)->menu());
        // The tooltip counts all machines of the menu, A and B, with A as the one that may run.
        // The count has to be right in the rows where Qt draws the menu as well, where no submenu
        // shows the state.
        QCOMPARE(controller.statusItem()->toolTip(),
            running ? QStringLiteral("1 of 2 running") : QStringLiteral("0 of 2 running"));

        // The machine stops elsewhere: a single entry again, and counted.
        h.sim.setRunning(a.uuid, false);
        // Going from running to stopped has to take the submenu away again. Left in place, it
        // would offer "Show" and "Stop" for a machine that can just be started.
        controller.refreshState();
        QVERIFY(h.settle());
        QVERIFY(!controller.vmMenuItems().at(0)->menu());
        QCOMPARE(controller.statusItem()->toolTip(), QStringLiteral("0 of 2 running"));
    }

    // The submenu's choices do what they say, whatever modifier Qt last saw
    // (a Shift held in another window); no modifier is read on such a host.
    void hostMenuChoices_data()
    {
        // choice is an index into the submenu, whose order depends on the option. With the option
        // off the order is Show, Stop, so index 1 opens the dialog; with it on the order is Stop,
        // Show, so index 1 switches to the window.
        QTest::addColumn<bool>("showStopDialog");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("first, option off: switch") << false << 0 << false;
        QTest::newRow("second, option off: dialog") << false << 1 << true;
        QTest::newRow("first, option on: dialog") << true << 0 << true;
        QTest::newRow("second, option on: switch") << true << 1 << false;
    }

    void hostMenuChoices()
    {
        QFETCH(bool, showStopDialog);
        QFETCH(int, choice);
        QFETCH(bool, dialog);
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        h.hostDrawsMenu = true;
        // Plays the outdated modifier: if a choice looked at it, "Show" would turn into "Stop" and
        // the other way round. The number of reads is compared with zero further down, which
        // catches even a read without effect.
        h.alternateHeld = true;
        h.store->setBool(SettingsKeys::ShowStopDialog, showStopDialog);
        VMAppController &controller = h.start();
        controller.vmMenuItems().at(0)->trigger(); // starts it, with a window
        // The window's process has to exist before "Show" is chosen, or there would be nothing to
        // switch to.
        QTRY_VERIFY_WITH_TIMEOUT(h.sim.windowPid(a.uuid) > 0, 10000);
        QVERIFY(h.settle());
        // What the folder watch does when the machine's log appears.
        controller.refreshState();
        QVERIFY(h.settle());
        QMenu *submenu = controller.vmMenuItems().at(0)->menu();
        QVERIFY(submenu);
        QCOMPARE(submenu->actions().size(), 2);

        DialogWatcher watcher(controller, cancelDialog);
        submenu->actions().at(choice)->trigger();
        if (dialog) {
            QTRY_COMPARE(watcher.shown, 1);
            QVERIFY(h.activated.isEmpty());
        } else {
            QTRY_COMPARE(h.activated, QList<qint64>({ h.sim.windowPid(a.uuid) }));
            QCOMPARE(watcher.shown, 0);
        }
        QVERIFY(h.settle());
        QVERIFY(h.sim.isRunning(a.uuid));
        QCOMPARE(h.alternateReads, 0);

        // A machine that stopped before the choice arrived is left alone:
        // neither started again nor offered a dialog.
        QAction *stale = submenu->actions().at(choice);
        // Stopped behind the controller's back and without a refresh, so the submenu still exists
        // and its action can still be triggered. The choice then has to find out from a fresh list
        // that the machine is gone.
        h.sim.setRunning(a.uuid, false);
        h.sim.clearCalls();
        // The watcher is made ready for another dialog, so that one opening wrongly would be
        // noticed. Its count goes on from the first choice, which is why the expected value below
        // is still 1 in the rows that had a dialog.
        watcher.rearm();
        stale->trigger();
        QVERIFY(h.settle());
        QCOMPARE(countOf(h.toolCalls(), QStringLiteral("startvm")), 0);
        QCOMPARE(watcher.shown, dialog ? 1 : 0);
        // The fresh answer also reaches the menu: the entry of the stopped machine loses its
        // submenu without any further opening.
        QTRY_VERIFY(!controller.vmMenuItems().at(0)->menu());
    }

    void stopDialogStopsTheMachine()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        h.store->setBool(SettingsKeys::ShowStopDialog, true);
        h.sim.setRunning(a.uuid, true);
        VMAppController &controller = h.start();
        QVERIFY(!controller.shutWindow()); // made on first use
        // Open while the machine stops, and still open afterwards.
        controller.showPreferences();
        QVERIFY(h.settle());
        QVERIFY(controller.preferences()->prefWindow()->isVisible());
        // Option 2 is the third radio button. findChildren() returns the buttons in the order of
        // the dialog's children, so the callback below takes index 2 for it and checks that the
        // stored option was preset.
        h.store->setMachineOption(a.uuid, SettingsKeys::ShutdownOption, 2);
        // Gives the stop command a length of 500 ms, so that there is a moment to look at the menu
        // while it runs. The look below comes 150 ms after the click, well inside that time.
        h.sim.setConfig({ { "controlDelayMs", 500 } });
        VMMenuItem *item = controller.vmMenuItems().at(0);
        bool powerOffPreset = false;
        bool markedWhileStopping = false;
        // Called while the dialog is open, so results go into local flags and are checked after
        // the dialog has closed. A QVERIFY in here would leave just the lambda, not the test.
        DialogWatcher watcher(controller, [&](StopDialog *dialog) {
            auto *powerOff = dialog->findChildren<QRadioButton *>().value(2);
            powerOffPreset = powerOff && powerOff->isChecked();
            auto *ok = dialog->findChild<QAbstractButton *>("shutOKButton");
            // Without an OK button nothing else would close the dialog, and the test would hang
            // instead of failing.
            if (!ok) {
                dialog->shutCancel();
                return;
            }
            ok->click();
            // While the command runs, the entry tells it and refuses a choice.
            QTimer::singleShot(150, [&] {
                markedWhileStopping = controller.isMachineBusy(a.uuid) && !item->isEnabled()
                    && item->statusTip().contains(QStringLiteral("stopping\u2026"));
            });
        });
        item->trigger();
        QTRY_COMPARE(watcher.shown, 1);
        QVERIFY(powerOffPreset);
        QTRY_VERIFY(!controller.shutWindow()->isVisible());
        // Also proves that the timer fired in time: the flag starts as false and is set just by
        // the look taken during the stop.
        QVERIFY(markedWhileStopping);
        QVERIFY(h.settle());
        QVERIFY(!controller.shutWindow()->isVisible());
        QVERIFY(!h.sim.isRunning(a.uuid));
        // Compares the last call, since a list run for the choice comes before it. "poweroff" is
        // the command that belongs to option 2.
        QCOMPARE(h.toolCalls().last(), QStringList({ "controlvm", a.uuid, "poweroff" }));
        QVERIFY(controller.preferences()->prefWindow()->isVisible());
        // The mark and the lock set while stopping have to be lifted, or the stopped machine could
        // not be started again from this menu.
        QVERIFY(item->isEnabled());
        QVERIFY(!item->statusTip().contains("stopping"));
    }

    // A VirtualBox that never answers a stop cannot hold up quitting: the
    // tool is ended and nothing more is said.
    void quitEndsAHungStopAtOnce()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        h.store->setBool(SettingsKeys::ShowStopDialog, true);
        h.sim.setRunning(a.uuid, true);
        VMAppController &controller = h.start();
        // Set after start(), and for controlvm alone: the list that precedes the dialog still
        // answers, so the test reaches the stop command before anything hangs.
        h.sim.setConfig({ { "neverAnswer", "controlvm" } });
        QElapsedTimer clock;
        bool stoppingAtQuit = false;
        QTimer poll;
        // The dialog runs its own event loop: quit from inside it, as the
        // tray menu's Quit would, once the stop command hangs.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Waits until the simulator has logged the stop, so quit() is called with the command
            // really under way. No stop option is stored in this test, and the default action is
            // to save the state.
            if (!h.toolCalls().contains({ "controlvm", a.uuid, "savestate" }))
                return;
            // Stopped before quit() is called: a further tick while quitting would call it a
            // second time, and the test expects exactly one quit. The clock starts right before
            // that call, so the wait for the command is not measured.
            poll.stop();
            stoppingAtQuit = controller.shutWindow()->isStopping();
            clock.start();
            controller.quit();
        });
        DialogWatcher watcher(controller, [&](StopDialog *dialog) {
            if (auto *ok = dialog->findChild<QAbstractButton *>("shutOKButton"))
                ok->click();
            poll.start(10);
        });
        controller.vmMenuItems().at(0)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(h.quits, 1, 20000);
        // Checked apart from the quit, because a stop that had already ended would make the fast
        // quit below prove nothing.
        QVERIFY(stoppingAtQuit);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(h.prompts.alerts.isEmpty());
        // The hung command never took effect, so ending the tool must leave the machine as it was.
        QVERIFY(h.sim.isRunning(a.uuid));
    }

    // A paused machine is chosen as a running one, and the dialog says it is
    // paused. VirtualBox 7 refuses its power-button press, so it is resumed
    // and the press sent again, as the dialog says before OK; a guest that
    // then ignores the press is told. Any other refusal is told, names the
    // machine and the action. Other windows stay open either way.
    void stopOfAPausedOrGoneMachine_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("stoppedElsewhere");
        QTest::addColumn<bool>("guestIgnores");
        QTest::addColumn<QList<QStringList>>("stops");
        QTest::addColumn<bool>("runsAfter");
        QTest::addColumn<QString>("alert");
        // The fixture gives the same uuid for the same name and number, so the commands expected
        // here match those of the machine that the test creates itself.
        const QString u = VBoxFixture::machine("A", 1).uuid;
        // Three commands for a single choice: the press that a paused machine refuses, the resume,
        // and the press again. Both rows of the power button expect them; they differ in whether
        // the guest then shuts down.
        const QList<QStringList> pressResumeAndPress { { "controlvm", u, "acpipowerbutton" },
            { "controlvm", u, "resume" }, { "controlvm", u, "acpipowerbutton" } };
        QTest::newRow("power button to a paused machine")
            << 1 << false << false << pressResumeAndPress << false << QString();
        QTest::newRow("power button ignored by the resumed guest")
            << 1 << false << true << pressResumeAndPress << true
            << "'A' did not react to the shutdown signal";
        QTest::newRow("save state of a paused machine")
            << 0 << false << false << QList<QStringList> { { "controlvm", u, "savestate" } }
            << false << QString();
        QTest::newRow("power off a paused machine")
            << 2 << false << false << QList<QStringList> { { "controlvm", u, "poweroff" } } << false
            << QString();
        // Here the machine stops while the dialog is open, after the choice has found it paused.
        // The command is still sent, the tool refuses it, and the refusal has to reach the user
        // although the machine is off as wished.
        QTest::newRow("refused: stopped meanwhile")
            << 2 << true << false << QList<QStringList> { { "controlvm", u, "poweroff" } } << false
            << "Failed to power off 'A'";
    }

    void stopOfAPausedOrGoneMachine()
    {
        QFETCH(int, row);
        QFETCH(bool, stoppedElsewhere);
        QFETCH(bool, guestIgnores);
        QFETCH(QList<QStringList>, stops);
        QFETCH(bool, runsAfter);
        QFETCH(QString, alert);
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        h.store->setBool(SettingsKeys::ShowStopDialog, true);
        h.sim.setRunning(a.uuid, true);
        h.sim.setPaused(a.uuid, true);
        if (guestIgnores)
            h.sim.setConfig({ { "guestIgnoresPowerButton", true } });
        VMAppController &controller = h.start();
        QVERIFY(controller.vmMenuItems().at(0)->statusTip().endsWith("(paused)"));
        controller.showPreferences();
        QVERIFY(h.settle());
        // row is both the stored option and the index of the radio button that will be preset, so
        // the dialog needs nothing but OK to carry out the wanted action.
        h.store->setMachineOption(a.uuid, SettingsKeys::ShutdownOption, row);
        h.sim.clearCalls();
        QString told;
        bool noteShown = false;
        DialogWatcher watcher(controller, [&](StopDialog *dialog) {
            if (auto *text = dialog->findChild<QLabel *>("taskText"))
                told = text->text();
            if (auto *note = dialog->findChild<QLabel *>("pausedNote"))
                noteShown = note->isVisible();
            // Done inside the dialog's callback, which is the moment between the controller's last
            // look at the machine and the stop command.
            if (stoppedElsewhere)
                h.sim.setRunning(a.uuid, false);
            if (auto *ok = dialog->findChild<QAbstractButton *>("shutOKButton"))
                ok->click();
            else
                dialog->shutCancel();
        });
        QSignalSpy checked(&controller, &VMAppController::guestReactionChecked);
        controller.vmMenuItems().at(0)->trigger();
        QTRY_COMPARE(watcher.shown, 1);
        QCOMPARE(told, QStringLiteral("'A' is currently paused"));
        // The note about resuming belongs to the power button alone. Saving the state and powering
        // off work on a paused machine directly, so rows 0 and 2 must not show it.
        QCOMPARE(noteShown, row == 1);
        QVERIFY(h.settle());
        QVERIFY(!controller.shutWindow()->isVisible());
        QVERIFY(controller.preferences()->prefWindow()->isVisible());
        // The alert about a guest that ignores the press comes from a check made some time after
        // the command, so it has to be waited for; settle() above may return before it.
        if (!alert.isEmpty())
            QTRY_COMPARE(h.prompts.alerts.size(), 1);
        QVERIFY(h.settle());
        QList<QStringList> calls = h.toolCalls();
        // List runs are left out because how many of them accompany a stop is not the subject
        // here. What remains has to match the stop commands in number and order.
        calls.removeAll(QStringList({ "list", "--long", "runningvms" }));
        QCOMPARE(calls, stops);
        QCOMPARE(h.sim.isRunning(a.uuid), runsAfter);
        // A resumed guest is checked once, some time after the press.
        if (row == 1) {
            QTRY_COMPARE(checked.size(), 1);
            // The second argument of the signal tells whether the guest reacted, so it is the
            // opposite of guestIgnores.
            QCOMPARE(checked.at(0).at(1).toBool(), !guestIgnores);
        }
        QVERIFY(h.settle());
        // Looked at again after settling: the check must not be repeated for the power button and
        // must not happen at all for the other actions.
        QCOMPARE(checked.size(), row == 1 ? 1 : 0);
        if (alert.isEmpty()) {
            QVERIFY(h.prompts.alerts.isEmpty());
            return;
        }
        QCOMPARE(h.prompts.alerts.size(), 1);
        QCOMPARE(h.prompts.alerts.at(0).message, alert);
        if (stoppedElsewhere)
            QVERIFY2(h.prompts.alerts.at(0).details.contains("is not currently running"),
                qPrintable(h.prompts.alerts.at(0).details));
    }

    // Each state has its own icon and text; paused comes from the tool,
    // saved and aborted from the machine file.
    void machineStatesAreShown()
    {
        ControllerHarness h;
        const QList<Machine> machines { VBoxFixture::machine("Off", 1),
            VBoxFixture::machine("Run", 2), VBoxFixture::machine("Pause", 3),
            VBoxFixture::machine("Saved", 4), VBoxFixture::machine("Aborted", 5),
            VBoxFixture::machine("Gone", 6) };
        h.fixture.writeVirtualBox(machines);
        // Replaces a machine's file by a minimal one in which the given attributes alone carry the
        // state. An empty element is enough, and the uuid stands in braces.
        auto rewrite = [&](const Machine &machine, const QByteArray &attributes) {
            VBoxFixture::writeFile(
                h.fixture.vboxHome() + "/Machines/" + machine.name + "/" + machine.name + ".vbox",
                "<VirtualBox xmlns=\"http://www.virtualbox.org/\"><Machine uuid=\"{"
                    + machine.uuid.toUtf8() + "}\" name=\"" + machine.name.toUtf8() + "\""
                    + attributes + "/></VirtualBox>");
        };
        rewrite(machines[3], " stateFile=\"Snapshots/x.sav\"");
        rewrite(machines[4], " aborted=\"true\"");
        QVERIFY(QFile::remove(h.fixture.vboxHome() + "/Machines/Gone/Gone.vbox"));
        h.sim.setRunning(machines[1].uuid, true);
        h.sim.setRunning(machines[2].uuid, true);
        h.sim.setPaused(machines[2].uuid, true);
        VMAppController &controller = h.start();
        // The list runs parallel to machines, so index 3, rewritten above with a state file, is
        // expected as "saved", and index 5, whose file was removed, as "inaccessible".
        const QStringList states { "not running", "running", "paused", "saved", "aborted",
            "inaccessible" };
        QSet<qint64> icons;
        for (int i = 0; i < states.size(); ++i) {
            VMMenuItem *item = controller.vmMenuItems().at(i);
            // Compares the beginning of the text because the last entry adds a reason after its
            // state. The opening bracket is part of the comparison, so "running" does not match an
            // entry that says "not running".
            QVERIFY2(item->statusTip().startsWith(machines[i].name + " (" + states[i]),
                qPrintable(item->statusTip()));
            QVERIFY(item->whatsThis().startsWith(states[i]));
            QCOMPARE(item->isEnabled(), i != 5);
            icons.insert(item->normalIcon().cacheKey());
        }
        // A set keeps equal keys once, so six keys mean that no two states share an icon.
        QCOMPARE(icons.size(), states.size());
        // A resume elsewhere changes the running text: the next opening shows it.
        h.sim.setPaused(machines[2].uuid, false);
        controller.menuNeedsUpdate();
        QTRY_VERIFY(controller.vmMenuItems().at(2)->statusTip().endsWith("(running)"));
        QVERIFY(h.settle());
    }

    // VirtualBox writes a saved or aborted state into the machine's own
    // file (by rename), not into VirtualBox.xml: a refresh (a menu opening,
    // or the folder watch seeing the rename) shows it in the menu and in
    // Preferences, and a refresh with nothing changed rebuilds nothing.
    void stateFollowsTheMachineFile_data()
    {
        // before and after are attributes of the Machine element, so each row is one change of
        // that file. The last row goes backwards: a state file that is gone means the machine is
        // off, not that the old state stays.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("state");
        const QByteArray saved(" stateFile=\"Snapshots/2026-12-14T23-40-00-000000000Z.sav\"");
        QTest::newRow("saved") << QByteArray() << saved << "saved";
        QTest::newRow("aborted") << QByteArray() << QByteArray(" aborted=\"true\"") << "aborted";
        QTest::newRow("restored and powered off") << saved << QByteArray() << "not running";
    }

    void stateFollowsTheMachineFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, state);
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1), b = VBoxFixture::machine("B", 2);
        h.fixture.writeVirtualBox({ a, b });
        const QString file = h.fixture.vboxHome() + "/Machines/A/A.vbox";
        const auto machineFile = [&](const QByteArray &attributes) {
            return "<VirtualBox xmlns=\"http://www.virtualbox.org/\"><Machine uuid=\"{"
                + a.uuid.toUtf8() + "}\" name=\"A\"" + attributes + "/></VirtualBox>";
        };
        VBoxFixture::writeFile(file, machineFile(before));
        VMAppController &controller = h.start();
        controller.showPreferences();
        QVERIFY(h.settle());
        // Taken to prove that the settings file was not involved: if its date is unchanged at the
        // end, the rebuild can have come just from the machine's own file.
        const QDateTime settingsDate = QFileInfo(h.fixture.settingsPath()).lastModified();
        // Cleared after start-up and Preferences, which rebuild on their own account. The refresh
        // that follows changes nothing and has to keep the count at 0; the next one has to bring
        // it to exactly 1.
        h.rebuilds = 0;
        QSignalSpy refreshed(&controller, &VMAppController::stateRefreshed);
        controller.refreshState();
        QVERIFY(refreshed.wait());
        QVERIFY(h.settle());
        QCOMPARE(h.rebuilds, 0);

        // As VirtualBox saves: a new file renamed over the old one.
        VBoxFixture::writeFile(file + "-tmp", machineFile(after));
        // QFile::rename() does not overwrite an existing file, so the old one is moved aside
        // first. For a moment there is no file under the name, as can happen with the real
        // program.
        QVERIFY(QFile::rename(file, file + "-prev"));
        QVERIFY(QFile::rename(file + "-tmp", file));
        controller.refreshState();
        QVERIFY(refreshed.wait());
        QVERIFY(h.settle());
        QCOMPARE(h.rebuilds, 1);
        QCOMPARE(QFileInfo(h.fixture.settingsPath()).lastModified(), settingsDate);
        const QString tip = controller.vmMenuItems().at(0)->statusTip();
        QVERIFY2(tip == "A (" + state + ")", qPrintable(tip));
        // The neighbour must keep its state: the change was made to A's file alone.
        QCOMPARE(controller.vmMenuItems().at(1)->statusTip(), QStringLiteral("B (not running)"));
        const MachineTableModel *model = controller.preferences()->tableModel();
        QTextDocument shownInPreferences;
        // Preferences fill their table from the same records. The tooltip there is HTML, so it is
        // turned into plain text before it is compared with the menu's text.
        shownInPreferences.setHtml(model->data(model->index(0, 0), Qt::ToolTipRole).toString());
        QCOMPARE(shownInPreferences.toPlainText(), tip);
    }

    void refreshWhenTheMenuOpens_data()
    {
        // An unset runningCheck leaves the setting unwritten and tests its default, which asks the
        // tool just as an explicit true does. Two changes found by one opening, in the third row,
        // must lead to one rebuild and not two.
        QTest::addColumn<QVariant>("runningCheck");
        QTest::addColumn<bool>("startElsewhere");
        QTest::addColumn<bool>("touchSettings");
        QTest::addColumn<int>("rebuilds");
        QTest::addColumn<bool>("toolRuns");
        QTest::newRow("nothing changed") << QVariant() << false << false << 0 << true;
        QTest::newRow("started elsewhere") << QVariant() << true << false << 1 << true;
        QTest::newRow("started and file touched: one rebuild")
            << QVariant() << true << true << 1 << true;
        QTest::newRow("check on, nothing changed") << QVariant(true) << false << false << 0 << true;
        // With the check off the tool is not asked, so a start elsewhere goes unseen and nothing
        // is rebuilt. When the file is touched as well, in the row below, the file alone causes
        // the rebuild.
        QTest::newRow("check off: no tool run") << QVariant(false) << true << false << 0 << false;
        QTest::newRow("check off, file touched") << QVariant(false) << true << true << 1 << false;
    }

    void refreshWhenTheMenuOpens()
    {
        QFETCH(QVariant, runningCheck);
        QFETCH(bool, startElsewhere);
        QFETCH(bool, touchSettings);
        QFETCH(int, rebuilds);
        QFETCH(bool, toolRuns);
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        if (runningCheck.isValid())
            h.store->setBool(SettingsKeys::ShowRunningMachines, runningCheck.toBool());
        VMAppController &controller = h.start();
        // Start-up has already rebuilt and listed. Both records are cleared so that the numbers in
        // the table count this opening alone.
        h.rebuilds = 0;
        h.sim.clearCalls();
        if (startElsewhere)
            h.sim.setRunning(a.uuid, true);
        if (touchSettings)
            touch(h.fixture.settingsPath());
        // The signal is the one sign of an end that all rows share, since some of them neither
        // rebuild nor run the tool.
        QSignalSpy refreshed(&controller, &VMAppController::stateRefreshed);
        controller.menuNeedsUpdate();
        QVERIFY(refreshed.wait());
        QVERIFY(h.settle());
        QCOMPARE(h.rebuilds, rebuilds);
        QCOMPARE(h.toolCalls().contains(QStringList({ "list", "--long", "runningvms" })), toolRuns);
        // Every entry shows its normal icon afterwards, rebuilt or not.
        VMMenuItem *item = controller.vmMenuItems().at(0);
        QCOMPARE(item->shownImage(), item->normalIcon());
        // The running state can be expected just where the tool was asked. After a rebuild caused
        // by the touched file alone, the controller still does not know about the start elsewhere.
        if (rebuilds && toolRuns)
            QVERIFY(item->statusTip().endsWith("(running)"));
        // A second opening with nothing new rebuilds nothing.
        controller.menuNeedsUpdate();
        QVERIFY(refreshed.wait());
        QVERIFY(h.settle());
        QCOMPARE(h.rebuilds, rebuilds);
    }

    void highlightFollowsThePointer()
    {
        ControllerHarness h;
        h.fixture.writeVirtualBox({ VBoxFixture::machine("A", 1), VBoxFixture::machine("B", 2) });
        VMAppController &controller = h.start();
        controller.menuNeedsUpdate();
        VMMenuItem *a = controller.vmMenuItems().at(0);
        VMMenuItem *b = controller.vmMenuItems().at(1);
        // The handler is called directly, so neither a visible menu nor the real pointer is
        // needed. Highlighting one entry has to put the previous one back, which is why both icons
        // are looked at after a move.
        controller.menuWillHighlightItem(b);
        QCOMPARE(a->shownImage(), a->normalIcon());
        QCOMPARE(b->shownImage(), b->alternateIcon());
        // Quit is not a machine entry, so nothing takes over the highlight and B has to fall back
        // to its normal icon.
        controller.menuWillHighlightItem(controller.statusMenu()->actions().last()); // Quit
        QCOMPARE(b->shownImage(), b->normalIcon());
        controller.menuWillHighlightItem(a);
        // A null action means that nothing is highlighted any more. It must be accepted and must
        // reset the last entry like any other move.
        controller.menuWillHighlightItem(nullptr);
        QCOMPARE(a->shownImage(), a->normalIcon());
    }

    // The pointer moved off the entries onto a separator: normal icons at
    // once, not one move later.
    void pointerOffTheEntriesShowsNormalIcons()
    {
        ControllerHarness h;
        h.fixture.writeVirtualBox({ VBoxFixture::machine("A", 1) });
        VMAppController &controller = h.start();
        QMenu *menu = controller.statusMenu();
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        VMMenuItem *a = controller.vmMenuItems().at(0);
        // The answer line is the last action before the first separator, visible or not, so the
        // separator is found relative to it and not by a fixed index that depends on the number of
        // machines.
        QAction *separator
            = menu->actions().at(menu->actions().indexOf(controller.answerLine()) + 1);
        QVERIFY(separator->isSeparator());
        QTest::mouseMove(menu, menu->actionGeometry(a).center());
        QTRY_COMPARE(a->shownImage(), a->alternateIcon());
        QTest::mouseMove(menu, menu->actionGeometry(separator).center());
        // One round of events and no QTRY: a retry would also pass if the icon came back one event
        // later, which is the very thing to be ruled out.
        QCoreApplication::processEvents();
        QCOMPARE(a->shownImage(), a->normalIcon());
        menu->hide();
    }

    void preferencesAreCreatedOnce()
    {
        ControllerHarness h;
        h.fixture.writeVirtualBox({ VBoxFixture::machine("A", 1) });
        VMAppController &controller = h.start();
        // Start-up's own rebuilds are taken out, so the count shows that creating the window costs
        // one and showing it again costs none.
        h.rebuilds = 0;
        controller.showPreferences();
        VMPreferences *preferences = controller.preferences();
        QVERIFY(preferences);
        QVERIFY(h.settle());
        QCOMPARE(h.rebuilds, 1);
        controller.showPreferences();
        QVERIFY(h.settle());
        // The same pointer means that the second request showed the existing window again and did
        // not create another one.
        QCOMPARE(controller.preferences(), preferences);
        QCOMPARE(h.rebuilds, 1);
    }

    void menuOpensBeforeASlowToolAnswers()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1), b = VBoxFixture::machine("B", 2);
        h.fixture.writeVirtualBox({ a, b });
        VMAppController &controller = h.start();
        h.rebuilds = 0;
        VMMenuItem *entryA = controller.vmMenuItems().at(0);
        // Slows the list down after start-up has finished. The menu has to open within 1000 ms,
        // which is less than the tool's 1500 ms, so passing means that it did not wait for the
        // answer.
        h.sim.setConfig({ { "listDelayMs", 1500 } });
        h.sim.setRunning(b.uuid, true); // started elsewhere
        h.sim.clearCalls();

        QElapsedTimer clock;
        clock.start();
        controller.statusMenu()->popup(QPoint(10, 10));
        QVERIFY(controller.statusMenu()->isVisible());
        QVERIFY2(clock.elapsed() < 1000, "the menu waited for the tool");
        // Pointer on A while the fresh state arrives.
        QCursor::setPos(controller.statusMenu()->mapToGlobal(
            controller.statusMenu()->actionGeometry(entryA).center()));
        controller.statusMenu()->setActiveAction(entryA);
        // The menu still shows the old state for B. This makes sure that the change below comes
        // from the answer and was not already there when the menu opened.
        QVERIFY(controller.vmMenuItems().at(1)->statusTip().endsWith("(not running)"));

        QTRY_VERIFY_WITH_TIMEOUT(
            controller.vmMenuItems().at(1)->statusTip().endsWith("(running)"), 10000);
        // The clock started before the opening, so an update sooner than 1500 ms could not have
        // come from the delayed list.
        QVERIFY(clock.elapsed() >= 1500);
        QVERIFY(h.settle());
        // Updated in place: the same entries, the pointer still on A.
        QCOMPARE(controller.vmMenuItems().at(0), entryA);
        QCOMPARE(controller.statusMenu()->activeAction(), entryA);
        VMMenuItem *entryB = controller.vmMenuItems().at(1);
        QCOMPARE(entryB->shownImage(), entryB->normalIcon());
        QCOMPARE(entryA->shownImage(), entryA->alternateIcon());
        // One list tells which run and which of them are paused.
        QCOMPARE(h.toolCalls(), QList<QStringList>({ { "list", "--long", "runningvms" } }));
        QCOMPARE(h.rebuilds, 1);
        controller.statusMenu()->hide();
    }

    void entriesAreUpdatedInPlace()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1), b = VBoxFixture::machine("B", 2),
                      c = VBoxFixture::machine("C", 3);
        h.fixture.writeVirtualBox({ a, b, c });
        VMAppController &controller = h.start();
        const QList<VMMenuItem *> before = controller.vmMenuItems();
        // The pointer elsewhere: the keyboard's entry is the highlighted one.
        QCursor::setPos(QPoint(0, 0));
        controller.statusMenu()->popup(QPoint(10, 10));
        // C is highlighted because it is the entry that will move, from the last place to the
        // first. The highlight has to move along with it.
        controller.statusMenu()->setActiveAction(before.at(2));
        QVERIFY(h.settle());

        // C moves to the front, B is hidden, D is new.
        const Machine d = VBoxFixture::machine("D", 4);
        h.fixture.writeVirtualBox({ a, b, c, d });
        // D is missing from the stored order, so it has to be placed after the known machines. B
        // stays in the order although it is hidden, which is why it appears in this list but not
        // in the one expected from virtualMachines().
        h.store->setMachineOrder({ recordOf(c), recordOf(a), recordOf(b) });
        h.store->setMachineOption(b.uuid, SettingsKeys::HideFromMenu, true);
        controller.update();
        QVERIFY(h.settle());

        QCOMPARE(menuTitles(controller.statusMenu()).mid(0, 3), QStringList({ "C", "A", "D" }));
        QCOMPARE(controller.vmMenuItems().at(0), before.at(2));
        QCOMPARE(controller.vmMenuItems().at(1), before.at(0));
        // B's pointer serves for the comparison alone and is not followed, since the entry may
        // have been deleted when it left the menu.
        QVERIFY(!controller.statusMenu()->actions().contains(before.at(1)));
        QCOMPARE(controller.statusMenu()->activeAction(), before.at(2));
        QCOMPARE(controller.virtualMachines(),
            MachineRecords({ recordOf(c), recordOf(a), recordOf(d) }));
        controller.statusMenu()->hide();
    }

    // A run of new entries, or a change to every entry, lands in an open
    // menu with one layout, not one per entry.
    void openMenuIsLaidOutOncePerUpdate_data()
    {
        // With 3 entries before and 60 after, an update entry by entry would lay the menu out 57
        // times. The second row adds nothing and changes 60 states instead; the third does both in
        // one go.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("allRunning");
        QTest::newRow("run of new entries") << 3 << 60 << false;
        QTest::newRow("every entry's state changes") << 60 << 60 << true;
        QTest::newRow("new entries, every state changes") << 3 << 60 << true;
    }

    void openMenuIsLaidOutOncePerUpdate()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(bool, allRunning);
        ControllerHarness h;
        QList<Machine> machines;
        // Numbers are padded to two digits, M00 to M59, so the entries have names of the same
        // length.
        for (int i = 0; i < after; ++i)
            machines << VBoxFixture::machine(
                QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0')), i);
        h.fixture.writeVirtualBox(machines.mid(0, before));
        VMAppController &controller = h.start();
        QCOMPARE(controller.vmMenuItems().size(), before);
        QMenu *menu = controller.statusMenu();
        // The pointer elsewhere: no entry moves under it.
        QCursor::setPos(QPoint(0, 0));
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(h.settle());
        // Kept from before the update and compared afterwards: the first entry must have the same
        // place and size, so the list grew below it and nothing was pushed in above.
        const QRect first = menu->actionGeometry(menu->actions().constFirst());

        h.fixture.writeVirtualBox(machines);
        for (const Machine &machine : std::as_const(machines))
            h.sim.setRunning(machine.uuid, allRunning);
        OpenMenuLayouts layouts(menu);
        // A start elsewhere is something a refresh notices by itself, and it finds the new
        // settings file on the way. Without one, update() asks for the rebuild directly.
        if (allRunning)
            controller.refreshState();
        else
            controller.update();
        // In the row that goes from 60 to 60 this holds at once, so the wait that matters there is
        // settle() on the next line; the states arrive with the tool's answer.
        QTRY_COMPARE(controller.vmMenuItems().size(), after);
        QVERIFY(h.settle());

        // Allows for a second event besides the one that triggers the layout. Against 57 or 60
        // events for an update entry by entry, the limit still tells the two apart clearly.
        QVERIFY2(layouts.count <= 2, qPrintable(QString::number(layouts.count)));
        QVERIFY(menu->isVisible());
        // The one layout took in every entry and its state.
        QCOMPARE(menu->actionGeometry(menu->actions().constFirst()), first);
        for (VMMenuItem *item : controller.vmMenuItems()) {
            QVERIFY(menu->actionGeometry(item).isValid());
            QCOMPARE(item->statusTip().endsWith(QStringLiteral("(running)")), allRunning);
            QCOMPARE(item->shownImage(), item->normalIcon());
        }
        // Grown to take them in, but never past the screen: a long menu
        // scrolls.
        QCOMPARE(menu->size(), menu->sizeHint().boundedTo(menu->screen()->availableSize()));
        QVERIFY(menu->screen()->availableGeometry().contains(menu->geometry()));
        menu->hide();
    }

    void alternateClickIsTakenAtTheClick_data()
    {
        QTest::addColumn<bool>("heldAtClick");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("held at the click, released before the answer") << true << true;
        QTest::newRow("pressed only after the click") << false << false;
    }

    void alternateClickIsTakenAtTheClick()
    {
        QFETCH(bool, heldAtClick);
        QFETCH(bool, dialog);
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        h.sim.setRunning(a.uuid, true);
        VMAppController &controller = h.start();
        // The list takes 800 ms from here on, so the modifier changed right after the click is
        // certain to change before the answer that decides what happens.
        h.sim.setConfig({ { "listDelayMs", 800 } });
        DialogWatcher watcher(controller, cancelDialog);
        h.alternateHeld = heldAtClick;
        controller.vmMenuItems().at(0)->trigger();
        // Turned round at once after trigger(). Code that read the modifier when the answer came
        // would do the opposite in both rows.
        h.alternateHeld = !heldAtClick;
        QVERIFY(h.settle());
        QCOMPARE(watcher.shown, dialog ? 1 : 0);
        // The calls are not cleared in this test, so two lists are expected: one from start-up and
        // one from the choice.
        QCOMPARE(h.toolCalls().count(QStringList({ "list", "--long", "runningvms" })), 2);
    }

    void openingsAndChoicesShareOneToolRun()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        VMAppController &controller = h.start();
        h.sim.setConfig({ { "listDelayMs", 800 } });
        h.sim.clearCalls();
        // Four requests come in while the first list is still running: two openings, a refresh and
        // a choice. They share its result, so one list is logged, and the start follows it.
        controller.menuNeedsUpdate();
        controller.menuNeedsUpdate();
        controller.refreshState();
        controller.vmMenuItems().at(0)->trigger();
        QVERIFY(h.settle());
        QCOMPARE(h.toolCalls(),
            QList<QStringList>({ { "list", "--long", "runningvms" }, { "startvm", a.uuid } }));
    }

    void startInProgressMarksItsEntry()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1), b = VBoxFixture::machine("B", 2);
        h.fixture.writeVirtualBox({ a, b });
        VMAppController &controller = h.start();
        h.store->setMachineOption(a.uuid, SettingsKeys::Headless, true);
        h.store->setMachineOption(b.uuid, SettingsKeys::Headless, true);
        // Makes the start last a second, which leaves time to see the mark and to try the entry
        // again while the command runs.
        h.sim.setConfig({ { "startDelayMs", 1000 } });
        h.sim.clearCalls();
        VMMenuItem *entryA = controller.vmMenuItems().at(0);
        VMMenuItem *entryB = controller.vmMenuItems().at(1);
        entryA->trigger();
        QTRY_VERIFY(entryA->statusTip().contains("starting\u2026"));
        QVERIFY(!entryA->isEnabled());
        QTextDocument tooltip;
        tooltip.setHtml(entryA->toolTip());
        QCOMPARE(tooltip.toPlainText(), QStringLiteral("A (starting\u2026)"));
        // A second choice does nothing, even one that bypasses the disabled entry.
        entryA->trigger();
        // trigger() is stopped by the disabled action, this call is not. Both have to leave the
        // number of starts alone: two in all, one for A and one for B.
        controller.startMachine(entryA, false);
        // Other machines stay usable.
        QVERIFY(entryB->isEnabled());
        entryB->trigger();
        QVERIFY(h.settle());
        QCOMPARE(countOf(h.toolCalls(), "startvm"), 2);
        QVERIFY(h.sim.isRunning(a.uuid) && h.sim.isRunning(b.uuid));
        QVERIFY(entryA->isEnabled());
        // The start itself brings no new list, so the text falls back to the last known answer,
        // which dates from before it. The next refresh brings the new state; here it is enough
        // that the mark is gone.
        QVERIFY(entryA->statusTip().endsWith("(not running)"));
    }

    // A choice acts only on VirtualBox's fresh answer: one that comes late,
    // never or as a failure starts nothing and opens no stop dialog; the
    // user is told, naming the machine, and the entry is usable at once.
    void choiceWaitsForAFreshAnswer_data()
    {
        QTest::addColumn<QJsonObject>("tool"); // the simulator, from the choice on
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("told"); // in the alert; empty: acts, no alert
        QTest::newRow("in time") << QJsonObject { { "listDelayMs", 300 } } << false << QString();
        QTest::newRow("in time, running")
            << QJsonObject { { "listDelayMs", 300 } } << true << QString();
        // 4000 ms are well beyond the limit of 2000 ms set in the test, while the 300 ms of the
        // rows above are well within it.
        QTest::newRow("late") << QJsonObject { { "listDelayMs", 4000 } } << false
                              << "did not answer within 2 seconds";
        QTest::newRow("never") << QJsonObject { { "neverAnswer", "list" } } << false
                               << "did not answer within 2 seconds";
        QTest::newRow("never, running") << QJsonObject { { "neverAnswer", "list" } } << true
                                        << "did not answer within 2 seconds";
        // 5 << 20 is 5,242,880 bytes, just over the 4 MB at which the output is cut. This answer
        // comes in time but is unusable, so the reason given differs from that of a late one.
        QTest::newRow("failing") << QJsonObject { { "flood", "list" }, { "floodBytes", 5 << 20 } }
                                 << false << "printed more than 4 MB";
    }

    void choiceWaitsForAFreshAnswer()
    {
        QFETCH(QJsonObject, tool);
        QFETCH(bool, running);
        QFETCH(QString, told);
        ControllerHarness h;
        // Shortened before start(), so the controller has the limit from the beginning. The text
        // of the alert names the same 2 seconds, as the table expects.
        h.answerBoundMs = 2000;
        const Machine a = VBoxFixture::machine("A 'B' <i>", 1);
        h.fixture.writeVirtualBox({ a });
        h.store->setBool(SettingsKeys::ShowStopDialog, true);
        h.sim.setRunning(a.uuid, running);
        VMAppController &controller = h.start();
        // Set after start(), which needs a working list to know its machines. From here on the
        // tool is slow, silent or flooding.
        h.sim.setConfig(tool);
        h.sim.clearCalls();
        VMMenuItem *entry = controller.vmMenuItems().at(0);
        DialogWatcher watcher(controller, cancelDialog);

        entry->trigger();
        // Waiting is no reason to refuse the entry; a second choice joins.
        QVERIFY(controller.isMachineChecking(a.uuid));
        QVERIFY(entry->isEnabled());
        QVERIFY(entry->statusTip().endsWith(QStringLiteral("(checking\u2026)")));
        entry->trigger();
        if (told.isEmpty()) {
            QVERIFY(h.settle());
            // The second choice must not act on its own. Together they give one dialog for a
            // running machine or one start for a stopped one, and a single list for both.
            QCOMPARE(watcher.shown, running ? 1 : 0);
            QCOMPARE(countOf(h.toolCalls(), "startvm"), running ? 0 : 1);
            QCOMPARE(countOf(h.toolCalls(), "list"), 1);
            QVERIFY(h.prompts.alerts.isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(h.prompts.alerts.size(), 1, 10000);
        // Copied, so that the text stays the same whatever is added to the list of alerts later.
        const UserPrompts::Alert alert = h.prompts.alerts.at(0);
        QCOMPARE(alert.message, QStringLiteral("VirtualBox did not answer"));
        QVERIFY2(alert.informative.contains(QStringLiteral("\u201cA 'B' <i>\u201d")),
            qPrintable(alert.informative));
        QVERIFY2(alert.informative.contains(told), qPrintable(alert.informative));
        QVERIFY(!controller.isMachineChecking(a.uuid));
        QVERIFY(entry->isEnabled());
        QVERIFY(!entry->statusTip().contains(QStringLiteral("checking")));
        // A late answer changes nothing: the user was told it would not.
        h.launcher.abandon();
        QVERIFY(h.settle());
        // Checked once everything has come to rest. Acting now would start a machine after the
        // user had been told that VirtualBox did not answer.
        QCOMPARE(countOf(h.toolCalls(), "startvm"), 0);
        QCOMPARE(countOf(h.toolCalls(), "list"), 1);
        QCOMPARE(watcher.shown, 0);
        QCOMPARE(h.prompts.alerts.size(), 1);
    }

    // Ready at once: the entries come from the files while VirtualBox is
    // still silent, marked unknown, never stopped; its answer updates them
    // in place, and only then do machines start at launch.
    void entriesComeBeforeTheFirstAnswer()
    {
        ControllerHarness h;
        // The three times build on each other: entries come at once, the limit passes at 1500 ms
        // and brings the line about the slow answer, and the list arrives at 3000 ms and removes
        // it. Moving one of them needs a look at the other.
        h.answerBoundMs = 1500;
        const Machine a = VBoxFixture::machine("A", 1), b = VBoxFixture::machine("B", 2);
        h.fixture.writeVirtualBox({ a, b });
        h.store->setMachineOrder({ recordOf(b), recordOf(a) });
        h.store->setMachineOption(a.uuid, SettingsKeys::StartAtLaunch, true);
        h.sim.setRunning(b.uuid, true);
        h.sim.setConfig({ { "listDelayMs", 3000 } });
        VMAppController &controller = h.start(false);
        QTRY_COMPARE(controller.virtualMachines(), MachineRecords({ recordOf(b), recordOf(a) }));
        QVERIFY(!controller.isRunningStateKnown());
        QVERIFY(!controller.machinesLine()->isVisible());
        // Kept to compare the pointers later: the answer has to update these objects and not
        // replace them, as the menu may be open at that time.
        const QList<VMMenuItem *> entries = controller.vmMenuItems();
        for (VMMenuItem *entry : entries) {
            QVERIFY(entry->statusTip().endsWith("(state not known yet)"));
            QCOMPARE(entry->data().toString(), QStringLiteral("VMUnknown"));
            QVERIFY(entry->isEnabled());
        }
        // A is to start at launch, but nothing may start while it is unknown what runs; B, for
        // instance, is already running.
        QCOMPARE(countOf(h.toolCalls(), "startvm"), 0);
        // Too slow: the menu says so, and the line goes with the answer.
        QTRY_VERIFY_WITH_TIMEOUT(controller.answerLine()->isVisible(), 5000);
        QVERIFY(!controller.isRunningStateKnown());
        QTRY_VERIFY_WITH_TIMEOUT(controller.isRunningStateKnown(), 10000);
        QVERIFY(!controller.answerLine()->isVisible());
        QVERIFY(h.settle());
        QCOMPARE(controller.vmMenuItems(), entries);
        QVERIFY(entries.at(0)->statusTip().endsWith("(running)"));
        QCOMPARE(h.toolCalls(),
            QList<QStringList>({ { "list", "--long", "runningvms" }, { "startvm", a.uuid } }));
    }

    // VirtualBox's answer, not its silence, tells which machines run: the
    // entry of a machine of the same name as a running one is stopped.
    void machinesOfOneNameAreToldApartByUuid()
    {
        ControllerHarness h;
        const Machine one = VBoxFixture::machine("Twin", 1);
        // In a group of its own, so in a folder of its own.
        const Machine two { "Twin", VBoxFixture::machine("Twin", 2).uuid,
            h.fixture.vboxHome() + "/Machines/Lab/Twin/Twin.vbox" };
        // Both machines have the name "Twin" and differ in uuid and file path. The running one is
        // the second, so a comparison by name would mark the first as well.
        h.fixture.writeVirtualBox({ one, two });
        h.sim.setRunning(two.uuid, true);
        VMAppController &controller = h.start();
        QVERIFY(controller.vmMenuItems().at(0)->statusTip().endsWith("(not running)"));
        QVERIFY(controller.vmMenuItems().at(1)->statusTip().endsWith("(running)"));
        h.sim.clearCalls();
        // A wrong match would show here too: taken for running, the first machine would be
        // switched to instead of started.
        controller.vmMenuItems().at(0)->trigger();
        QVERIFY(h.settle());
        QCOMPARE(countOf(h.toolCalls(), "startvm"), 1);
        QVERIFY(h.sim.isRunning(one.uuid));
    }

    void startsAtLaunchRunInMenuOrder()
    {
        ControllerHarness h;
        const QList<Machine> machines { VBoxFixture::machine("A", 1), VBoxFixture::machine("B", 2),
            VBoxFixture::machine("C", 3) };
        h.fixture.writeVirtualBox(machines);
        // The stored order C, A, B differs from the order of the settings file, so the sequence of
        // the starts shows which of the two was used.
        h.store->setMachineOrder(
            { recordOf(machines[2]), recordOf(machines[0]), recordOf(machines[1]) });
        for (const Machine &machine : machines) {
            h.store->setMachineOption(machine.uuid, SettingsKeys::StartAtLaunch, true);
            h.store->setMachineOption(machine.uuid, SettingsKeys::Headless, true);
        }
        // Each start lasts 400 ms. If the starts overlapped, the times logged for them would lie
        // closer together than that.
        h.sim.setConfig({ { "startDelayMs", 400 } });
        VMAppController &controller = h.start(false);
        // The menu is there while the starts run.
        QTRY_COMPARE(controller.vmMenuItems().size(), 3);
        QTRY_VERIFY(controller.isMachineBusy(machines[1].uuid));
        QVERIFY(h.settle());
        QList<SimControl::Call> starts;
        // The log also holds the list run, which is left out here so that the indexes match the
        // expected order.
        for (const SimControl::Call &call : h.sim.calls()) {
            if (call.args.value(0) == "startvm")
                starts << call;
        }
        QCOMPARE(starts.size(), 3);
        const QStringList order { machines[2].uuid, machines[0].uuid, machines[1].uuid };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(starts.at(i).args.last(), order.at(i));
            // Each start waits for the previous tool run to end.
            if (i > 0)
                QVERIFY(starts.at(i).time - starts.at(i - 1).time >= 400);
        }
    }

    void alertsOfBackgroundRunsComeInOrderOnTheMainThread()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1), b = VBoxFixture::machine("B", 2);
        h.fixture.writeVirtualBox({ a, b });
        // B comes before A in the stored order, so the alerts have to come in that sequence too.
        // Their details quote the tool's output, which names the machine, and this is used to tell
        // them apart.
        h.store->setMachineOrder({ recordOf(b), recordOf(a) });
        for (const Machine &machine : { a, b })
            h.store->setMachineOption(machine.uuid, SettingsKeys::StartAtLaunch, true);
        h.sim.setConfig({ { "failStart", "modern" } });
        h.start();
        QCOMPARE(h.prompts.alerts.size(), 2);
        QVERIFY(h.prompts.alerts.at(0).details.contains("'B'"));
        QVERIFY(h.prompts.alerts.at(1).details.contains("'A'"));
        QCOMPARE(h.prompts.onMainThread, QList<bool>({ true, true }));
    }

    void aLocatedFolderServesTheRunsWaitingBehindIt()
    {
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        h.store->setString(SettingsKeys::AppLocation, h.fixture.home() + "/nowhere");
        h.prompts.chosen = { SimControl::simDir() };
        // A start asked while the Locate alert of the first run is up.
        h.prompts.whileShown = [&h, &a] { h.controller->startVM(a.uuid); };
        h.start();
        QCOMPARE(h.prompts.alerts.size(), 1);
        QCOMPARE(h.prompts.alerts.at(0).message,
            QStringLiteral("Failed to find the VirtualBox application"));
        QCOMPARE(h.prompts.onMainThread, QList<bool>({ true }));
        // The two runs go on side by side once the tool is found.
        QList<QStringList> calls = h.toolCalls();
        // Runs side by side reach the log in no fixed order, so it is sorted before the
        // comparison. "list" sorts before "startvm".
        std::sort(calls.begin(), calls.end());
        QCOMPARE(calls,
            QList<QStringList>({ { "list", "--long", "runningvms" }, { "startvm", a.uuid } }));
    }

    void iconsFollowTheLatestFetch()
    {
        // A choice fetches the running list without a rebuild: the next
        // opening must still bring the icons up to date.
        ControllerHarness h;
        const Machine a = VBoxFixture::machine("A", 1);
        h.fixture.writeVirtualBox({ a });
        VMAppController &controller = h.start();
        h.sim.setRunning(a.uuid, true); // started elsewhere
        h.rebuilds = 0;
        controller.vmMenuItems().at(0)->trigger(); // finds it running: switches to it
        QVERIFY(h.settle());
        QCOMPARE(h.rebuilds, 0);
        // Two snapshots are kept: the latest answer, and the one the menu was last built from.
        // Here they differ, the first with the machine and the second without it. The next refresh
        // must compare with the menu's snapshot, or it would see no change and leave the icon
        // outdated.
        QVERIFY(RunningMachines::isRunning(a.uuid, controller.runningMachines()));
        QVERIFY(!RunningMachines::isRunning(a.uuid, controller.menuRunningMachines()));
        controller.menuNeedsUpdate();
        QVERIFY(h.settle());
        QCOMPARE(h.rebuilds, 1);
        QVERIFY(controller.vmMenuItems().at(0)->statusTip().endsWith("(running)"));
    }

    void statusImages_data()
    {
        QTest::addColumn<QStringList>("bundled");
        QTest::addColumn<bool>("drawnFromText");
        QTest::addColumn<bool>("alternate");
        QTest::newRow("all images") << QStringList { "SMIcon", "SMIcon-disabled" } << false << true;
        QTest::newRow("alternate drawn from SMIcon") << QStringList { "SMIcon" } << false << true;
        QTest::newRow("no SMIcon: text") << QStringList { "SMIcon-disabled" } << true << false;
    }

    void statusImages()
    {
        QFETCH(QStringList, bundled);
        QFETCH(bool, drawnFromText);
        QFETCH(bool, alternate);
        ControllerHarness h;
        h.fixture.writeVirtualBox({ VBoxFixture::machine("A", 1) });
        QTemporaryDir images;
        BundleImages bundle; // makes the bundled resources available
        // Copies just the images of the row into an empty folder, so that a missing image is
        // really missing for the controller.
        for (const QString &name : bundled)
            QVERIFY(QFile::copy(":/images/" + name + ".png", images.filePath(name + ".png")));
        h.imageFolder = images.path();
        VMAppController &controller = h.start();
        QVERIFY(!controller.statusImage().isNull());
        // Compares drawn pixels, as two icons made separately have different cache keys even if
        // they look the same. The size is the same for both pictures, or they would never be
        // equal.
        const QImage shown = controller.statusImage().pixmap(22, 22).toImage();
        const QImage text = MenuIconPainter::textIcon("VB").pixmap(22, 22).toImage();
        // Both sides are bools, so the rows with an SMIcon also check that the text was not drawn
        // in its place.
        QCOMPARE(shown == text, drawnFromText);
        QCOMPARE(!controller.statusAlternateImage().isNull(), alternate);

        // The alternate image shows while the menu is open.
        emit controller.statusMenu()->aboutToShow();
        if (alternate)
            QCOMPARE(controller.statusItem()->icon().cacheKey(),
                controller.statusAlternateImage().cacheKey());
        emit controller.statusMenu()->aboutToHide();
        QCOMPARE(controller.statusItem()->icon().cacheKey(), controller.statusImage().cacheKey());
        // Machine entries without their images still get (empty) icons.
        QVERIFY(!controller.vmMenuItems().at(0)->normalIcon().isNull());
    }

    void menuWindowCarriesOneSmallIcon()
    {
        // Closing the menu destroys its window, so each opening makes a new
        // one and sends the X server the icon it carries, before the menu
        // can map: the application's icon in six sizes took milliseconds.
        BundleImages bundle; // makes the bundled resources available
        QApplication::setWindowIcon(ApplicationIcon::icon());
        // A precondition of the test: if the application's icon had just one size, a menu that
        // simply inherited it could pass unnoticed.
        QVERIFY(QApplication::windowIcon().availableSizes().size() > 1);
        ControllerHarness h;
        h.fixture.writeVirtualBox({ VBoxFixture::machine("A", 1) });
        VMAppController &controller = h.start();
        QMenu *menu = controller.statusMenu();
        // The first native window, too, is made with the small icon.
        QVERIFY(!menu->testAttribute(Qt::WA_WState_Created));
        QVERIFY(menu->windowHandle());
        QCOMPARE(menu->windowHandle()->icon().availableSizes(), QList<QSize> { QSize(16, 16) });
        // Two openings, because the first close takes the window away. An icon set once on the
        // first window would be gone at the second opening.
        for (int opening = 0; opening < 2; ++opening) {
            menu->popup(QPoint(10, 10));
            QVERIFY(menu->windowHandle());
            QCOMPARE(menu->windowHandle()->icon().availableSizes(), QList<QSize> { QSize(16, 16) });
            menu->close();
        }
        // The window icon belongs to the whole application and would otherwise reach the tests
        // that run after this one.
        QApplication::setWindowIcon(QIcon());
    }

    void fixedEntries()
    {
        ControllerHarness h;
        h.fixture.writeVirtualBox({});
        VMAppController &controller = h.start();
        // With no machines the menu begins with its own actions: 0 the line for no machines, 1 the
        // answer line, 2 a separator, 3 Launch VirtualBox. The indexes below count hidden actions
        // too, so the invisible answer line still takes up place 1.
        const QList<QAction *> actions = controller.statusMenu()->actions();
        // No machines: a disabled line says so, above the fixed entries.
        QCOMPARE(actions.at(0), controller.machinesLine());
        QCOMPARE(actions.at(0)->text(), QStringLiteral("No virtual machines"));
        QVERIFY(actions.at(0)->isVisible() && !actions.at(0)->isEnabled());
        QVERIFY(!controller.answerLine()->isVisible());
        QVERIFY(actions.at(2)->isSeparator());
        // Goes through the real action, so the check covers the connection between the entry and
        // the launch as well.
        actions.at(3)->trigger();
        QCOMPARE(h.launches, 1);
        QVERIFY(!controller.statusImage().isNull());
    }
};

// Supplies main() with the application object and runs the slots of the class. The include after
// it is needed because a class with Q_OBJECT is defined in this source file, so its generated
// meta-object code has to be compiled along with it.
QTEST_MAIN(tst_VMAppController)
#include "tst_VMAppController.moc"
