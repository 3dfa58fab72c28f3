/*
 * Drives the preferences window with simulated clicks and key presses, then checks its widgets,
 * the values in a JSON settings file and the number of rebuilds it asked for. A fresh fixture,
 * store and delegate are made for every test; a test that needs given starting values stores them
 * before open(), because the window is built from the store there. A change goes from the widget
 * to the store, then by rebuildRequested to FakeDelegate, which counts it and hands the stored
 * order back to the table. open() ends by zeroing that count, so a test sees just the rebuilds it
 * caused.
 */
#include "FakePrompts.h"
#include "VBoxFixture.h"
#include "core/MachineOptionToggles.h"
#include "core/Options.h"
#include "core/QProcessLauncher.h"
#include "core/RemoteHost.h"
#include "core/RowsPayload.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/StartAtLogin.h"
#include "ui/HostEditDialog.h"
#include "ui/MachineTableModel.h"
#include "ui/VMPreferences.h"
#include "ui/VMTableView.h"
#include "ui/VMWindow.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

using CheckState = MachineOptionToggles::CheckState;

namespace {
// Compared with the label character by character, so the runs of tabs and the line break are part
// of what the tests pin down.
const QString stopDialogOnClick = QStringLiteral(
    "Click\t\t\t\t: show stop dialog\nShift-click\t\t: switch to a machine (when possible)");
const QString switchOnClick = QStringLiteral(
    "Click\t\t\t\t: switch to a machine (when possible)\nShift-click\t\t: show stop dialog");

// V, W, X, Y, Z as in the menu order.
MachineRecords machines(const QString &names = QStringLiteral("VWXYZ"))
{
    // The UUID comes from the letter alone, so a letter gives an equal record wherever it stands
    // and in whichever call made it. That lets a test compare a moved list with machines("WVYXZ")
    // directly.
    MachineRecords records;
    for (const QChar name : names)
        records.append(MachineRecord(name, VBoxFixture::uuidFor(name.unicode())));
    return records;
}

// Port 0 means that no port is given: the hosts table shows an empty cell for it. The tool path
// keeps its default, so a host made here compares equal only to one without a tool.
RemoteHost remoteHost(const QString &destination, int port = 0, const QString &name = QString())
{
    RemoteHost host;
    host.name = name;
    host.destination = destination;
    host.port = port;
    return host;
}

// Reads from the top row down. item() gives null for a cell that was never filled, so the column
// needs an item in each row, even where its text is empty.
QStringList column(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// Stands in for the application's rebuild: it hands the stored order back.
class FakeDelegate
{
public:
    // Keeps a reference to the store, not a copy, so it hands back the order as it is at the
    // moment of the rebuild. The store has to outlive it.
    explicit FakeDelegate(SettingsStore &store)
        : m_store(store)
    {
    }
    // Runs inside the window's own signal, so by the time a simulated click returns the table has
    // already been refilled. A call is counted even while no window is set.
    void update()
    {
        ++updates;
        if (preferences)
            preferences->updateWithMachines(m_store.machineOrder());
    }

    // Not owned. open() points it at the new window before the first update.
    VMPreferences *preferences = nullptr;
    // Rebuilds since the last open(), one for each emission of the signal.
    int updates = 0;

private:
    SettingsStore &m_store;
};
} // namespace

// Qt Test runs init() and cleanup() around each test function and, for the data-driven ones,
// around each data row, so no row starts from settings that another one left.
class tst_VMPreferences : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstOpeningWithEmptyStore();
    void storedGeneralOptionsAreShown();
    void generalOptionsReadAlike_data();
    void generalOptionsReadAlike();
    void showStopDialogSwapsText();
    void showRunningMachinesRebuildsOnce();
    void mixedCheckBoxCountsAsOff_data();
    void mixedCheckBoxCountsAsOff();
    void lastTabIsStoredAndRestored_data();
    void lastTabIsStoredAndRestored();
    void updateWithMachinesKeepsSelectedRows();
    void optionsMenuStates_data();
    void optionsMenuStates();
    void optionsNeedASelection();
    void optionsReachableByKeyboard();
    void optionForTwoMachines();
    void optionForOneMachineToggles();
    void hideButtonGreysRows();
    void upDownButtons_data();
    void upDownButtons();
    void drop_data();
    void drop();
    void startAtLogin();
    void startAtLoginWithoutHelper();
    void failedLoginChangeShowsTheRealState();
    void slowLoginHelperDoesNotFreeze();
    void everyControlIsNamedAndReachable();
    void hostsAreListedInOrder();
    void hostsAreAddedEditedMovedAndRemoved();
    void invalidHostIsRefused_data();
    void invalidHostIsRefused();
    void unreadHostEntriesAreKept();
    void remoteDesktopIsStoredPerHostAndMachine();

private:
    void open();
    // The search goes through all descendants, so it also finds controls on tabs that are not
    // current and menus that are not open. A wrong name ends the whole run through qFatal, which
    // is why callers use the result without a null check.
    template <typename T> T *child(const char *name) const
    {
        T *widget = m_prefs->prefWindow()->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    void selectRows(const QList<int> &rows);
    QList<int> selectedRows() const;
    QMenu *openOptionsMenu();
    void showHostsTab();
    HostEditDialog *hostDialog() const;
    void fillHostDialog(const QStringList &fields);
    QJsonArray storedHosts() const;

    // The members stand in the order in which they depend on each other. Destruction runs in
    // reverse, so the window goes before the login object, prompts, delegate and store it works
    // with, as in cleanup().
    std::unique_ptr<VBoxFixture> m_fixture;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<FakeDelegate> m_delegate;
    QString m_helperPath; // empty: no login helper
    // StartAtLogin gets a plain pointer to it, so it lives as long as the test object and is not
    // made anew for each window.
    QProcessLauncher m_launcher;
    std::unique_ptr<StartAtLogin> m_login;
    // The window holds a pointer to this object. init() empties it by assignment, so the address
    // stays the same, and tests read from it which messages were shown.
    FakePrompts m_prompts;
    std::unique_ptr<VMPreferences> m_prefs;
    // Watches the window's table model and turns inconsistent signals or indexes into test
    // failures. It has to be gone before the model is.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void tst_VMPreferences::init()
{
    // First, because the store's path comes from the fixture. Everything a test writes to the
    // settings then lands in a file of its own.
    m_fixture = std::make_unique<VBoxFixture>();
    m_store = SettingsStore::openJsonFile(m_fixture->ostrelSettingsPath());
    m_delegate = std::make_unique<FakeDelegate>(*m_store);
    // The helper from the build tree, given by a macro at compile time. A test that wants another
    // helper, or none, changes the path before open(), which is where it is read.
    m_helperPath = QStringLiteral(OSTREL_LOGINHELPER_BUILD_PATH);
    m_prompts = FakePrompts();
}

void tst_VMPreferences::cleanup()
{
    // Users go before what they use: the tester watches a model inside the window, the window
    // works with the login object and the store, the delegate refers to the store, and the store's
    // file belongs to the fixture.
    m_tester.reset();
    m_prefs.reset();
    m_delegate.reset();
    m_store.reset();
    m_login.reset();
    m_fixture.reset();
}

// As the application does: create, set the delegate, rebuild.
void tst_VMPreferences::open()
{
    // A test may open more than once to see what a new window reads back. The old window is
    // dropped before its login object, to which it has a plain pointer.
    m_tester.reset();
    m_prefs.reset();
    m_login.reset();
    // With an empty path m_login stays null and the window is given a null pointer, which is the
    // case startAtLoginWithoutHelper() checks.
    if (!m_helperPath.isEmpty()) {
        StartAtLogin::Seams seams;
        seams.osVersion = 0x10FF;
        seams.helperPath = m_helperPath;
        seams.launcher = &m_launcher;
        m_login = std::make_unique<StartAtLogin>(QCoreApplication::applicationFilePath(), seams);
    }
    m_prefs = std::make_unique<VMPreferences>(*m_store, m_login.get(), &m_prompts);
    // Attached before the first update, so the initial filling of the table is checked along with
    // all later changes.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_prefs->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // No receiver is named, so the lambda runs directly within the emission. The connection ends
    // with the window, so after a second open() a change is still counted once.
    QObject::connect(
        m_prefs.get(), &VMPreferences::rebuildRequested, [this] { m_delegate->update(); });
    m_delegate->preferences = m_prefs.get();
    m_delegate->update();
    // The first filling is part of opening and not something the test did, so it is taken out of
    // the count.
    m_delegate->updates = 0;
}

void tst_VMPreferences::selectRows(const QList<int> &rows)
{
    // Goes through the selection model rather than clicks. Select adds to what is selected, so {1,
    // 3} ends with both rows; the Rows flag widens the index in column 0 to the whole row, as
    // selectedRows() counts only fully selected rows.
    auto *table = child<VMTableView>("prefTableView");
    table->clearSelection();
    for (int row : rows)
        table->selectionModel()->select(
            table->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QList<int> tst_VMPreferences::selectedRows() const
{
    QList<int> rows;
    const auto indexes = child<VMTableView>("prefTableView")->selectionModel()->selectedRows();
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    // The selection model reports rows in the order of its ranges, not from top to bottom. Sorting
    // allows a comparison with a plain ascending list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QMenu *tst_VMPreferences::openOptionsMenu()
{
    // The menu is returned whether or not the click opened it, since it is found as a child of the
    // window. Tests that need it on screen wait for isVisible(), and optionsNeedASelection() uses
    // it to see that nothing opened.
    QTest::mouseClick(child<QPushButton>("prefSettings"), Qt::LeftButton);
    return child<QMenu>("machineSettings");
}

void tst_VMPreferences::showHostsTab()
{
    auto *tabs = child<QTabWidget>("prefTabView");
    // isVisible() is true only if all parents are shown too. Tests that ask it of a note on this
    // tab, or click into its tables, therefore need the tab to be current and the window exposed.
    tabs->setCurrentWidget(child<QWidget>("hostsTab"));
    QVERIFY(QTest::qWaitForWindowExposed(m_prefs->prefWindow()));
}

// The edit dialog that is up (one being closed may not be gone yet).
HostEditDialog *tst_VMPreferences::hostDialog() const
{
    for (HostEditDialog *dialog : m_prefs->prefWindow()->findChildren<HostEditDialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    // Null is also an answer: tests wait for it as the sign that the dialog has closed.
    return nullptr;
}

// Types name, destination, port and tool as a user would, over what the
// fields held.
void tst_VMPreferences::fillHostDialog(const QStringList &fields)
{
    // Fields are given as four strings in the order of the names below. A failed check returns
    // from this helper only; the calling test is marked as failed but runs on.
    HostEditDialog *dialog = hostDialog();
    QVERIFY(dialog);
    const char *names[] = { "hostName", "hostDestination", "hostPort", "hostTool" };
    for (int i = 0; i < 4; ++i) {
        auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(names[i]));
        QVERIFY(edit);
        edit->selectAll();
        // keyClicks() with an empty string sends no key and would leave the old text in place, so
        // an empty field is made by deleting the selection.
        if (fields.at(i).isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, fields.at(i));
        // The field must hold exactly what was typed. Blanks around " ann@lab " or the port
        // "twenty" are thus still there at this point; trimming and checking have to happen later.
        QCOMPARE(edit->text(), fields.at(i));
    }
}

QJsonArray tst_VMPreferences::storedHosts() const
{
    // Writes pending changes out first, then parses the file itself instead of asking the store,
    // so the tests see which keys are really on disk and which are left out. A failure gives a
    // list with one string, because an empty array would pass for a list whose last host was
    // removed.
    if (!m_store->sync())
        return QJsonArray { QStringLiteral("not saved") };
    QFile file(m_fixture->ostrelSettingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray { QStringLiteral("not readable") };
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("Hosts")).toArray();
}

void tst_VMPreferences::firstOpeningWithEmptyStore()
{
    open();
    VMWindow *window = m_prefs->prefWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("Preferences"));
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // The window has to fit on a small screen of 1366 by 768.
    QVERIFY(window->width() <= 1366 && window->height() <= 768);

    // Opening alone writes the stop dialog's default but neither of the other two keys. The box
    // for running machines is checked all the same, as a missing value counts as on there.
    QVERIFY(m_store->contains(SettingsKeys::ShowStopDialog));
    QCOMPARE(m_store->boolValue(SettingsKeys::ShowStopDialog), false);
    QVERIFY(!m_store->contains(SettingsKeys::ShowRunningMachines));
    QVERIFY(!m_store->contains(SettingsKeys::LastTab));
    QCOMPARE(child<QLabel>("expText")->text(), switchOnClick);
    QVERIFY(child<QCheckBox>("showRunningMachines")->isChecked());
    QCOMPARE(child<QTabWidget>("prefTabView")->currentIndex(), 0);
    QCOMPARE(m_prefs->tableModel()->rowCount(), 0);
    QVERIFY(child<QTextBrowser>("aboutField")->toPlainText().contains(QStringLiteral("Ostrel")));

    const QStringList titles { QStringLiteral("Start at Launch"),
        QStringLiteral("Run in Headless Mode"),
        QStringLiteral("Run in Remote Desktop Server Mode") };
    // Pins the order of the options as well as their titles. Other tests pick them by position: 0
    // is start at launch, 1 headless and 2 remote desktop.
    QStringList shown;
    for (const QAction *action : child<QMenu>("machineSettings")->actions())
        shown << action->text();
    QCOMPARE(shown, titles);
}

void tst_VMPreferences::storedGeneralOptionsAreShown()
{
    // Both values are the opposite of what an empty store shows, so neither box can pass by
    // showing its default.
    m_store->setBool(SettingsKeys::ShowRunningMachines, false);
    m_store->setBool(SettingsKeys::ShowStopDialog, true);
    open();
    QVERIFY(!child<QCheckBox>("showRunningMachines")->isChecked());
    QVERIFY(child<QCheckBox>("showStopDialog")->isChecked());
    QCOMPARE(child<QLabel>("expText")->text(), stopDialogOnClick);
}

void tst_VMPreferences::showStopDialogSwapsText()
{
    open();
    auto *box = child<QCheckBox>("showStopDialog");
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(m_store->boolValue(SettingsKeys::ShowStopDialog), true);
    QCOMPARE(child<QLabel>("expText")->text(), stopDialogOnClick);
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(m_store->boolValue(SettingsKeys::ShowStopDialog), false);
    QCOMPARE(child<QLabel>("expText")->text(), switchOnClick);
    // This option changes the store and the explaining text only. The two clicks ask for no
    // rebuild, unlike a click on the box for running machines.
    QCOMPARE(m_delegate->updates, 0);
}

void tst_VMPreferences::generalOptionsReadAlike_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<bool>("running"); // what the menu and the box go by
    QTest::addColumn<bool>("stopDialog");
    // With nothing stored the two options part: one is on and the other off. That difference is
    // what marks a fallback to the default in the last two rows.
    QTest::newRow("absent") << QVariant() << true << false;
    QTest::newRow("true") << QVariant(true) << true << true;
    QTest::newRow("false") << QVariant(false) << false << false;
    QTest::newRow("the number 2") << QVariant(2) << true << true;
    QTest::newRow("the number 0") << QVariant(0) << false << false;
    // Converted to bool, "yes" would be true and turn both options on. The stop dialog staying off
    // shows that the string is ignored rather than converted.
    QTest::newRow("a string: as absent") << QVariant("yes") << true << false;
    QTest::newRow("a list: as absent") << QVariant(QVariantList { 1 }) << true << false;
}

// The menu, Preferences and the defaults read one table: a value the menu
// takes as on shows checked, and a wrongly typed one counts as absent.
void tst_VMPreferences::generalOptionsReadAlike()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, running);
    QFETCH(bool, stopDialog);
    // An invalid variant stands for an absent key, so nothing is written for it.
    if (stored.isValid()) {
        m_store->setValue(SettingsKeys::ShowRunningMachines, stored);
        m_store->setValue(SettingsKeys::ShowStopDialog, stored);
    }
    // Read before open(), because opening stores a value for the stop dialog when there is none,
    // and the absent case would no longer be tested.
    QCOMPARE(Options::ShowRunningMachines.read(*m_store), running);
    QCOMPARE(Options::ShowStopDialog.read(*m_store), stopDialog);
    open();
    QCOMPARE(child<QCheckBox>("showRunningMachines")->isChecked(), running);
    QCOMPARE(child<QCheckBox>("showStopDialog")->isChecked(), stopDialog);
}

void tst_VMPreferences::showRunningMachinesRebuildsOnce()
{
    m_store->setMachineOrder(machines());
    open();
    // Shortens the stored order from five machines to two without telling the window. The table
    // can show two rows afterwards only if the click asked for a rebuild and took the order from
    // it.
    m_store->setMachineOrder(machines(QStringLiteral("VW")));
    QTest::mouseClick(child<QCheckBox>("showRunningMachines"), Qt::LeftButton);
    QVERIFY(m_store->contains(SettingsKeys::ShowRunningMachines));
    QCOMPARE(m_store->boolValue(SettingsKeys::ShowRunningMachines), false);
    QCOMPARE(m_delegate->updates, 1);
    // The rebuild handed its order back and the table shows it.
    QCOMPARE(m_prefs->allVirtualMachines(), machines(QStringLiteral("VW")));
    QCOMPARE(m_prefs->tableModel()->rowCount(), 2);
}

void tst_VMPreferences::mixedCheckBoxCountsAsOff_data()
{
    // One string serves twice: as the object name of the check box and as the name of the slot
    // that is called for it.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("key");
    QTest::newRow("running check")
        << QStringLiteral("showRunningMachines") << QString(SettingsKeys::ShowRunningMachines);
    QTest::newRow("stop dialog") << QStringLiteral("showStopDialog")
                                 << QString(SettingsKeys::ShowStopDialog);
}

void tst_VMPreferences::mixedCheckBoxCountsAsOff()
{
    QFETCH(QString, box);
    QFETCH(QString, key);
    // Starts from true, so the false found later must have been written by the slot.
    m_store->setBool(key, true);
    open();
    auto *checkBox = child<QCheckBox>(box.toLatin1().constData());
    checkBox->setTristate(true);
    checkBox->setCheckState(Qt::PartiallyChecked);
    // Setting the state from code does not emit clicked(), so the slot is called by name. If it
    // did not exist, the stored true would remain and the next check would fail.
    QMetaObject::invokeMethod(m_prefs.get(), box.toLatin1().constData());
    QCOMPARE(m_store->boolValue(key), false);
    // Tells a stored false from a key that was removed.
    QVERIFY(m_store->contains(key));
}

void tst_VMPreferences::lastTabIsStoredAndRestored_data()
{
    QTest::addColumn<QString>("chosen"); // empty: the number is stored as it stands
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("restored");
    // Numbers belong to tabs, not to positions: 1 is General, 2 About and 3 Hosts. A number that
    // belongs to no tab, such as 7 or -3, opens the machines tab.
    QTest::newRow("General") << "generalTab" << 1 << "generalTab";
    QTest::newRow("Hosts: a number of its own") << "hostsTab" << 3 << "hostsTab";
    QTest::newRow("About keeps the number older versions stored") << "aboutTab" << 2 << "aboutTab";
    QTest::newRow("About stored by an older version") << "" << 2 << "aboutTab";
    QTest::newRow("no such tab") << "" << 7 << "machinesTab";
    QTest::newRow("negative") << "" << -3 << "machinesTab";
}

void tst_VMPreferences::lastTabIsStoredAndRestored()
{
    QFETCH(QString, chosen);
    QFETCH(int, stored);
    QFETCH(QString, restored);
    // Two ways to the same stored number: choose a tab and let the window save it, or write the
    // number directly. The second way allows numbers that no tab would produce. Both then open a
    // new window and look at which tab it starts with.
    if (!chosen.isEmpty()) {
        open();
        auto *tabs = child<QTabWidget>("prefTabView");
        tabs->setCurrentWidget(tabs->findChild<QWidget *>(chosen));
        QCOMPARE(tabs->currentWidget()->objectName(), chosen);
        // Saves the current tab without a quit of the test program.
        m_prefs->applicationWillTerminate();
    } else {
        m_store->setInt(SettingsKeys::LastTab, stored);
    }
    QCOMPARE(m_store->intValue(SettingsKeys::LastTab), stored);
    open();
    QCOMPARE(child<QTabWidget>("prefTabView")->currentWidget()->objectName(), restored);
}

void tst_VMPreferences::updateWithMachinesKeepsSelectedRows()
{
    m_store->setMachineOrder(machines());
    open();
    selectRows({ 1, 3 });
    // Refilling the table would normally lose the selection. The same five machines come back, so
    // rows 1 and 3 still exist and must be selected again; with the empty list below, no row may
    // stay selected.
    m_prefs->updateWithMachines(machines());
    QCOMPARE(selectedRows(), (QList<int> { 1, 3 }));
    m_prefs->updateWithMachines({});
    QCOMPARE(m_prefs->tableModel()->rowCount(), 0);
    QCOMPARE(selectedRows(), QList<int>());
}

void tst_VMPreferences::optionsMenuStates_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("headlessOn"); // rows with VMHeadless on
    QTest::addColumn<int>("expected");

    QTest::newRow("one, missing") << QList<int> { 0 } << QList<int> {} << int(CheckState::Off);
    QTest::newRow("one, on") << QList<int> { 0 } << QList<int> { 0 } << int(CheckState::On);
    QTest::newRow("two agree on") << QList<int> { 0, 2 } << QList<int> { 0, 2 }
                                  << int(CheckState::On);
    // Row 1 has the option on but is not selected, so it must not count towards the state.
    QTest::newRow("two agree off")
        << QList<int> { 0, 2 } << QList<int> { 1 } << int(CheckState::Off);
    QTest::newRow("two differ") << QList<int> { 0, 1 } << QList<int> { 1 }
                                << int(CheckState::Mixed);
    // The first and last rows agree here. Comparing only those two, or only the first with one
    // other, could miss the row between them.
    QTest::newRow("on, off, on") << QList<int> { 0, 1, 2 } << QList<int> { 0, 2 }
                                 << int(CheckState::Mixed);
}

void tst_VMPreferences::optionsMenuStates()
{
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, headlessOn);
    QFETCH(int, expected);

    const MachineRecords records = machines();
    m_store->setMachineOrder(records);
    // Only the listed rows get a stored value. For the others the option is missing, which has to
    // count as off.
    for (int row : headlessOn)
        m_store->setMachineOption(records.at(row).uuid(), SettingsKeys::Headless, true);
    open();
    selectRows(selected);

    QMenu *menu = openOptionsMenu();
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    const QList<QAction *> actions = menu->actions();
    QAction *headless = actions.at(1);
    // On shows as a check mark and mixed as an icon without a check mark, while off has neither.
    // The two checks together tell the three states apart.
    QCOMPARE(headless->isChecked(), expected == int(CheckState::On));
    QCOMPARE(!headless->icon().isNull(), expected == int(CheckState::Mixed));
    // The other options are off everywhere.
    QVERIFY(!actions.at(0)->isChecked() && actions.at(0)->icon().isNull());
    QVERIFY(!actions.at(2)->isChecked() && actions.at(2)->icon().isNull());
    menu->hide();
    // Looking at the options is no change, so opening the menu asks for no rebuild.
    QCOMPARE(m_delegate->updates, 0);
}

void tst_VMPreferences::optionsNeedASelection()
{
    m_store->setMachineOrder(machines());
    open();
    // Without a selected row neither button has anything to act on: the menu stays closed, and
    // hiding does not even create the key under which machine options are stored.
    QMenu *menu = openOptionsMenu();
    QVERIFY(!menu->isVisible());
    QTest::mouseClick(child<QPushButton>("prefDisable"), Qt::LeftButton);
    QVERIFY(!m_store->contains(SettingsKeys::MachineOptions));
    QCOMPARE(m_delegate->updates, 0);
}

void tst_VMPreferences::optionsReachableByKeyboard()
{
    m_store->setMachineOrder(machines());
    open();
    selectRows({ 2 });
    auto *button = child<QPushButton>("prefSettings");
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    // Space presses a focused QPushButton anyway, but Return depends on how the button and its
    // window are set up, so both are tried.
    for (const Qt::Key key : { Qt::Key_Space, Qt::Key_Return }) {
        QMenu *menu = child<QMenu>("machineSettings");
        QTest::keyClick(button, key);
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
        // Closed between the rounds, or the wait for the second key would be satisfied by the menu
        // that the first key opened.
        menu->hide();
    }

    // The table's context menu offers the same options and the hide toggle.
    auto *table = child<VMTableView>("prefTableView");
    // Emits the signal directly in place of a right click, so the selection set above is not
    // touched. The chosen option has to reach the selected row 2, whatever lies under the point
    // (5, 5).
    QVERIFY(QMetaObject::invokeMethod(
        table, "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5))));
    auto *context = child<QMenu>("machineContextMenu");
    QTRY_VERIFY_WITH_TIMEOUT(context->isVisible(), 2000);
    QStringList texts;
    for (const QAction *action : context->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts.last(), QStringLiteral("Hide from Menu"));
    // Position 1 counts separators too, unlike the collected texts, so the headless option must
    // come before any separator in this menu.
    context->actions().at(1)->trigger();
    context->hide();
    QVERIFY(m_store->machineBool(machines().at(2).uuid(), SettingsKeys::Headless));
}

void tst_VMPreferences::optionForTwoMachines()
{
    const MachineRecords records = machines();
    m_store->setMachineOrder(records);
    // Only W has the option, so the two selected machines differ at first. From such a mixed state
    // the first choice turns both on; the second finds them agreeing and turns both off.
    m_store->setMachineOption(records.at(1).uuid(), SettingsKeys::StartAtLaunch, true);
    // An unrelated entry of the same machine, there to show that writing one option leaves the
    // others in place.
    m_store->setMachineOption(records.at(1).uuid(), SettingsKeys::MachineName, "W");
    open();
    selectRows({ 1, 3 });

    QMenu *menu = openOptionsMenu();
    menu->actions().at(0)->trigger();
    menu->hide();
    QVERIFY(m_store->machineBool(records.at(1).uuid(), SettingsKeys::StartAtLaunch));
    QVERIFY(m_store->machineBool(records.at(3).uuid(), SettingsKeys::StartAtLaunch));
    QCOMPARE(m_store->machineString(records.at(1).uuid(), SettingsKeys::MachineName), "W");
    // One rebuild for each selected machine: two after the first choice, four after the second.
    // The selection has to survive each of them, or the second choice would act on fewer machines.
    QCOMPARE(m_delegate->updates, 2);
    QCOMPARE(selectedRows(), (QList<int> { 1, 3 }));

    menu = openOptionsMenu();
    QVERIFY(menu->actions().at(0)->isChecked());
    menu->actions().at(0)->trigger();
    menu->hide();
    QVERIFY(!m_store->machineBool(records.at(1).uuid(), SettingsKeys::StartAtLaunch));
    QVERIFY(!m_store->machineBool(records.at(3).uuid(), SettingsKeys::StartAtLaunch));
    QCOMPARE(m_delegate->updates, 4);
    QCOMPARE(selectedRows(), (QList<int> { 1, 3 }));
}

void tst_VMPreferences::optionForOneMachineToggles()
{
    const MachineRecords records = machines();
    m_store->setMachineOrder(records);
    open();
    selectRows({ 4 });
    // Nothing is stored at first, which counts as off, so the same action turns the option on in
    // the first round and off in the second, with one rebuild each.
    for (const bool expected : { true, false }) {
        QMenu *menu = openOptionsMenu();
        menu->actions().at(2)->trigger();
        menu->hide();
        QCOMPARE(m_store->machineBool(records.at(4).uuid(), SettingsKeys::RemoteDesktop), expected);
    }
    QCOMPARE(m_delegate->updates, 2);
}

void tst_VMPreferences::hideButtonGreysRows()
{
    const MachineRecords records = machines();
    m_store->setMachineOrder(records);
    open();
    selectRows({ 0, 1 });
    auto *button = child<QPushButton>("prefDisable");
    // The pointer is taken once and still used after the rebuilds, so the window has to refill its
    // model and not replace it. The tester from open() relies on the same.
    const MachineTableModel *model = m_prefs->tableModel();
    const auto foreground = [model](int row, int column) {
        return model->data(model->index(row, column), Qt::ForegroundRole);
    };
    // Row 2 is never hidden and serves as the reference. Comparing with it instead of a fixed
    // colour keeps the test independent of the palette.
    QVERIFY(foreground(0, 0) == foreground(2, 0));

    QTest::mouseClick(button, Qt::LeftButton);
    for (int row : { 0, 1 }) {
        QVERIFY(m_store->machineBool(records.at(row).uuid(), SettingsKeys::HideFromMenu));
        for (int column : { 0, 1 })
            QVERIFY(foreground(row, column) != foreground(2, column));
    }
    // The button names what the next click will do, so it changes once the selected machines are
    // hidden and changes back when they are shown again.
    QCOMPARE(button->text(), QStringLiteral("Show in Menu"));
    QCOMPARE(m_delegate->updates, 2);
    QCOMPARE(selectedRows(), (QList<int> { 0, 1 }));

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!m_store->machineBool(records.at(0).uuid(), SettingsKeys::HideFromMenu));
    QVERIFY(foreground(0, 0) == foreground(2, 0));
    QCOMPARE(button->text(), QStringLiteral("Hide from Menu"));
}

void tst_VMPreferences::upDownButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::addColumn<int>("moves");

    // In VWXYZ, W at row 1 passes V and Y at row 3 passes X, which gives WVYXZ with the two at
    // rows 0 and 2. That is two moves and two rebuilds.
    QTest::newRow("up 1,3") << "prefMachineUp" << QList<int> { 1, 3 } << "WVYXZ"
                            << QList<int> { 0, 2 } << 2;
    // V at row 0 cannot go higher, and then X does not move either: the selected rows move
    // together or not at all. The same holds at the bottom with row 4.
    QTest::newRow("up at the top")
        << "prefMachineUp" << QList<int> { 0, 2 } << "VWXYZ" << QList<int> { 0, 2 } << 0;
    QTest::newRow("down 1,3") << "prefMachineDown" << QList<int> { 1, 3 } << "VXWZY"
                              << QList<int> { 2, 4 } << 2;
    // Neighbours show why the lower row has to go first. X passes Y, then W does, giving VYWXZ.
    // Started with W, the first step gives VXWYZ; row 2 now holds W again, and the second step
    // would move it once more to VXYWZ.
    QTest::newRow("down 1,2") << "prefMachineDown" << QList<int> { 1, 2 } << "VYWXZ"
                              << QList<int> { 2, 3 } << 2;
    QTest::newRow("down at the bottom")
        << "prefMachineDown" << QList<int> { 2, 4 } << "VWXYZ" << QList<int> { 2, 4 } << 0;
}

void tst_VMPreferences::upDownButtons()
{
    QFETCH(QString, button);
    QFETCH(QList<int>, selected);
    QFETCH(QString, order);
    QFETCH(QList<int>, selectedAfter);
    QFETCH(int, moves);

    m_store->setMachineOrder(machines());
    open();
    selectRows(selected);
    QTest::mouseClick(child<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
    // The window's list and the stored order must agree after the moves, as the next rebuild takes
    // its order from the store.
    QCOMPARE(m_prefs->allVirtualMachines(), machines(order));
    QCOMPARE(m_store->machineOrder(), machines(order));
    QCOMPARE(selectedRows(), selectedAfter);
    QCOMPARE(m_delegate->updates, moves);
}

void tst_VMPreferences::drop_data()
{
    QTest::addColumn<QByteArray>("payload");
    // Given to the model as the row above which the drop falls. With five machines, 5 means below
    // the last one.
    QTest::addColumn<int>("p");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("selectedAfter");

    const QByteArray wy = RowsPayload::encode({ 1, 3 });
    // Taking W and Y out of VWXYZ leaves VXZ, and putting them at its end gives VXZWY, with the
    // dragged machines at rows 3 and 4.
    QTest::newRow("W,Y below Z") << wy << 5 << true << "VXZWY" << QList<int> { 3, 4 };
    // The row counts positions before anything is taken out. Both dragged rows lie above row 4, so
    // they land at 4 - 2 = 2, just before Z.
    QTest::newRow("W,Y above Z") << wy << 4 << true << "VXWYZ" << QList<int> { 2, 3 };
    QTest::newRow("Y,Z above W") << RowsPayload::encode({ 3, 4 }) << 1 << true << "VYZWX"
                                 << QList<int> { 1, 2 };
    QTest::newRow("V,Z above Y") << RowsPayload::encode({ 0, 4 }) << 3 << true << "WXZVY"
                                 << QList<int> { 2, 3 };
    // Row 2 lies between the dragged rows 1 and 3. Such a target is refused and the order stays as
    // it was.
    QTest::newRow("W,Y between them") << wy << 2 << false << "VWXYZ" << QList<int> { 1, 3 };
    QTest::newRow("garbage") << QByteArray("\x01\x02") << 0 << false << "VWXYZ"
                             << QList<int> { 1, 3 };
    QTest::newRow("empty") << RowsPayload::encode({}) << 0 << false << "VWXYZ"
                           << QList<int> { 1, 3 };
    // Row 1 exists but row 9 does not, and one bad row is enough to refuse the whole payload.
    QTest::newRow("outside") << RowsPayload::encode({ 1, 9 }) << 0 << false << "VWXYZ"
                             << QList<int> { 1, 3 };
}

void tst_VMPreferences::drop()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, p);
    QFETCH(bool, accepted);
    QFETCH(QString, order);
    QFETCH(QList<int>, selectedAfter);

    m_store->setMachineOrder(machines());
    open();
    // The dragged rows are the selected rows, as when dragging a selection.
    const auto rows = RowsPayload::decode(payload, 5);
    selectRows(rows ? *rows : QList<int> { 1, 3 });

    MachineTableModel *model = m_prefs->tableModel();
    QMimeData data;
    data.setData(RowsPayload::mimeType(), payload);
    // Asked first, as a view does while dragging, and then dropped without regard to the answer.
    // The model has to refuse a bad payload in both calls and not rely on the first.
    QCOMPARE(model->canDropMimeData(&data, Qt::CopyAction, p, 0, QModelIndex()), accepted);
    QCOMPARE(model->dropMimeData(&data, Qt::CopyAction, p, 0, QModelIndex()), accepted);
    QCOMPARE(m_prefs->allVirtualMachines(), machines(order));
    // A drop moves machines within the list. Inserting copies, as a copy action often does in
    // other models, would raise the count above five.
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(selectedRows(), selectedAfter);
    // Each accepted payload here drags two rows, and each row moved asks for one rebuild.
    QCOMPARE(m_delegate->updates, accepted ? 2 : 0);
    if (accepted)
        QCOMPARE(m_store->machineOrder(), machines(order));

    // The view's drags end as copies, which never remove rows afterwards.
    auto *table = child<VMTableView>("prefTableView");
    QCOMPARE(table->defaultDropAction(), Qt::CopyAction);
    QVERIFY(!table->dragDropOverwriteMode());
    QVERIFY(!model->removeRows(0, 1));
}

void tst_VMPreferences::startAtLogin()
{
    const QString entry = m_fixture->home() + QStringLiteral("/.config/autostart/ostrel.desktop");
    open();
    auto *box = child<QCheckBox>("prefStartAtLogin");
    // The box is disabled while the helper is being asked, and a click on a disabled box is lost,
    // so the test waits before it clicks.
    QTRY_VERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());

    QTest::mouseClick(box, Qt::LeftButton);
    // Being enabled again is the sign that the helper has answered. Only after that is it right to
    // look for the autostart entry.
    QTRY_VERIFY(box->isEnabled());
    QVERIFY(QFileInfo::exists(entry));
    QVERIFY(box->isChecked());
    QCOMPARE(m_delegate->updates, 0);

    // A new window asks the helper and shows the entry as on.
    open();
    // Looked up again because open() destroyed the old window together with its box.
    box = child<QCheckBox>("prefStartAtLogin");
    QTRY_VERIFY(box->isEnabled());
    QVERIFY(box->isChecked());

    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_VERIFY(box->isEnabled());
    QVERIFY(!QFileInfo::exists(entry));
    QVERIFY(!box->isChecked());

    // Hidden and shown again, the box follows a change made elsewhere.
    QVERIFY(QProcess::execute(m_helperPath,
                { QStringLiteral("setlogin"), QCoreApplication::applicationFilePath() })
        == 0);
    // The window is the same as before, so the box pointer still holds. Showing it has to start a
    // new question to the helper; the answer comes later, hence the wait for the check mark.
    m_prefs->prefWindow()->hide();
    m_prefs->show();
    QTRY_VERIFY(box->isChecked());
    QVERIFY(m_prompts.alerts.isEmpty());
    QVERIFY(child<QLabel>("loginHelperNote")->isHidden());
}

void tst_VMPreferences::startAtLoginWithoutHelper()
{
    // Must come before open(), which then creates no login object and gives the window a null
    // pointer.
    m_helperPath.clear();
    open();
    auto *box = child<QCheckBox>("prefStartAtLogin");
    QVERIFY(!box->isChecked());
    QVERIFY(!box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->isChecked());
    // Not even the folder may appear, so the click on the disabled box must have had no effect on
    // disk.
    QVERIFY(!QFileInfo::exists(m_fixture->home() + QStringLiteral("/.config/autostart")));
    // Why it is off is said in the window, right below the box, not only in
    // its tooltip.
    auto *note = child<QLabel>("loginHelperNote");
    // isHidden() tells only whether the label itself was hidden. isVisible() would also be false
    // whenever the label's tab is not current.
    QVERIFY(!note->isHidden());
    QVERIFY2(note->text().contains(QLatin1String("login helper is not installed")),
        qPrintable(note->text()));
    QCOMPARE(note->textFormat(), Qt::PlainText);
    QLayout *layout = box->parentWidget()->layout();
    QCOMPARE(layout->indexOf(note), layout->indexOf(box) + 1);
}

void tst_VMPreferences::failedLoginChangeShowsTheRealState()
{
    // A helper that cannot write the entry (a read-only folder, say).
    QTemporaryDir dir;
    m_helperPath = dir.filePath(QStringLiteral("loginhelper"));
    QFile script(m_helperPath);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script answers the question checklogin with 0, read as "not set", and ends each other
    // command with 1, read as a failure. The box is thus offered as off and the attempt to turn it
    // on fails.
    script.write("#!/bin/sh\n[ \"$1\" = checklogin ] && exit 0\nexit 1\n");
    // Closed before it is used, so the text is fully written; Linux also refuses to start a file
    // that is still open for writing.
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));

    open();
    auto *box = child<QCheckBox>("prefStartAtLogin");
    QTRY_VERIFY(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_VERIFY(box->isEnabled());
    // The click had already checked the box. After the failure it must go back to what the helper
    // reports and not keep what the user asked for.
    QVERIFY(!box->isChecked());
    QCOMPARE(m_prompts.messages(), QStringList { "Ostrel could not be set to start at login" });
}

void tst_VMPreferences::slowLoginHelperDoesNotFreeze()
{
    QTemporaryDir dir;
    m_helperPath = dir.filePath(QStringLiteral("loginhelper"));
    QFile script(m_helperPath);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Takes two seconds and then ends with 1, which as the answer to checklogin means that start
    // at login is on. This is why the box ends up checked.
    script.write("#!/bin/sh\nsleep 2\nexit 1\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));

    QElapsedTimer clock;
    clock.start();
    open();
    // The helper needs two seconds, so open() can return in less than one only if it does not wait
    // for the answer.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    auto *box = child<QCheckBox>("prefStartAtLogin");
    // Waits for the answer without taking a click meanwhile.
    QVERIFY(m_prefs->isAskingLoginHelper());
    QVERIFY(!box->isEnabled());
    // Far longer than the script's two seconds, so a busy machine does not fail the test.
    QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), 15000);
    QVERIFY(box->isChecked());
}

void tst_VMPreferences::everyControlIsNamedAndReachable()
{
    // Two machines give the table cells through which Tab could wander, which the last part of the
    // test needs.
    m_store->setMachineOrder({ MachineRecord(QStringLiteral("A"), QStringLiteral("a")),
        MachineRecord(QStringLiteral("B"), QStringLiteral("b")) });
    open();
    VMWindow *window = m_prefs->prefWindow();
    const QStringList order { QStringLiteral("prefTabView"), QStringLiteral("prefTableView"),
        QStringLiteral("prefSettings"), QStringLiteral("prefDisable"),
        QStringLiteral("prefMachineUp"), QStringLiteral("prefMachineDown"),
        QStringLiteral("prefStartAtLogin"), QStringLiteral("showRunningMachines"),
        QStringLiteral("showStopDialog"), QStringLiteral("hostTable"), QStringLiteral("hostAdd"),
        QStringLiteral("hostEdit"), QStringLiteral("hostRemove"), QStringLiteral("hostUp"),
        QStringLiteral("hostDown"), QStringLiteral("hostMachineTable"),
        QStringLiteral("aboutField") };
    for (const QString &name : order) {
        const QWidget *widget = window->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(name));
        QVERIFY2(widget->focusPolicy() & Qt::TabFocus, qPrintable(name));
    }
    // The focus chain visits them in that order (the creation order of the
    // form: Qt 6.4 dropped these controls from the chain with explicit tab stops).
    QStringList chain;
    QWidget *widget = window->findChild<QWidget *>(order.first());
    // The focus chain is a ring that also holds unnamed inner widgets. Only listed names are
    // taken, each at its first visit, and 200 steps end the loop if a control is missing from the
    // ring.
    for (int step = 0; step < 200 && chain.size() < order.size(); ++step) {
        if (order.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(chain, order);

    // Tab leaves the table for the buttons instead of walking its cells.
    window->activateWindow();
    // A window that is not active gets no focus widget, so the key below would go nowhere.
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *table = window->findChild<QTableView *>(QStringLiteral("prefTableView"));
    QCOMPARE(table->model()->rowCount(), 2);
    // With a current cell, a table's usual Tab handling would move to the next cell. Here the
    // focus has to go to the first button instead.
    table->setCurrentIndex(table->model()->index(0, 0));
    table->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("prefSettings"));
}

// Names and destinations from the file show as plain text, in the stored
// order; a host that cannot be used says why.
void tst_VMPreferences::hostsAreListedInOrder()
{
    Options::Hosts.write(*m_store,
        { remoteHost(QStringLiteral("ann@lab"), 2222, QStringLiteral("<b>Lab</b>")),
            remoteHost(QStringLiteral("srv")),
            remoteHost(QStringLiteral("-oProxyCommand=x"), 0, QStringLiteral("Bad")) });
    open();
    auto *table = child<QTableWidget>("hostTable");
    // A host without a name is listed by its destination, as "srv" is. The markup in the first
    // name must come back as typed.
    QCOMPARE(column(table, 0), (QStringList { "<b>Lab</b>", "srv", "Bad" }));
    QCOMPARE(column(table, 1), (QStringList { "ann@lab", "srv", "-oProxyCommand=x" }));
    QCOMPARE(column(table, 2), (QStringList { "2222", "", "" }));
    QVERIFY(table->item(0, 0)->toolTip().isEmpty());
    QVERIFY(table->item(2, 0)->toolTip().contains(QStringLiteral("must be a host name")));
    // The unusable host stays in the list, marked by an icon and with the reason in its tooltip,
    // so the user can still select and correct it.
    QVERIFY(!table->item(2, 0)->icon().isNull());
    // Nothing selected yet: only Add does anything.
    QVERIFY(child<QPushButton>("hostAdd")->isEnabled());
    for (const char *name : { "hostEdit", "hostRemove", "hostUp", "hostDown" })
        QVERIFY2(!child<QPushButton>(name)->isEnabled(), name);
}

void tst_VMPreferences::hostsAreAddedEditedMovedAndRemoved()
{
    // Stands for a machine on the remote host. Its option is stored further down to see whether it
    // follows the host when the destination is edited.
    const QString uuid = VBoxFixture::uuidFor(1);
    open();
    // Its count runs on through the whole test: each stored change adds exactly one, and anything
    // cancelled or left unchanged adds none.
    QSignalSpy changed(m_prefs.get(), &VMPreferences::hostsChanged);
    auto *table = child<QTableWidget>("hostTable");

    QTest::mouseClick(child<QPushButton>("hostAdd"), Qt::LeftButton);
    // The blanks around the destination must be gone from the file. The empty port and tool must
    // not appear there as keys at all.
    fillHostDialog({ "Lab", " ann@lab ", "", "" });
    QTest::keyClick(hostDialog(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!hostDialog(), 5000);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(storedHosts(),
        QJsonDocument::fromJson(R"([{"Name": "Lab",
        "Destination": "ann@lab"}])")
            .array());

    QTest::mouseClick(child<QPushButton>("hostAdd"), Qt::LeftButton);
    fillHostDialog({ "", "srv", "2222", "/opt/VBoxManage" });
    QTest::mouseClick(hostDialog()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
        Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!hostDialog(), 5000);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(column(table, 0), (QStringList { "Lab", "srv" }));
    // A new host goes to the end and is selected at once, so Up can be clicked without choosing a
    // row first.
    QCOMPARE(table->selectedItems().first()->row(), 1);

    // Up: the new host comes first, still selected.
    QTest::mouseClick(child<QPushButton>("hostUp"), Qt::LeftButton);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(storedHosts(),
        QJsonDocument::fromJson(R"([{"Name": "", "Destination": "srv",
        "Port": 2222, "Tool": "/opt/VBoxManage"}, {"Name": "Lab", "Destination": "ann@lab"}])")
            .array());
    QCOMPARE(table->selectedItems().first()->row(), 0);
    QVERIFY(!child<QPushButton>("hostUp")->isEnabled());
    QVERIFY(child<QPushButton>("hostDown")->isEnabled());

    // Editing the destination keeps the options of that host's machines.
    const RemoteHost lab = remoteHost(QStringLiteral("ann@lab"));
    m_store->setMachineOption(lab.optionsKey(uuid), SettingsKeys::RemoteDesktop, true);
    table->selectRow(1);
    QTest::mouseClick(child<QPushButton>("hostEdit"), Qt::LeftButton);
    QCOMPARE(hostDialog()->findChild<QLineEdit *>(QStringLiteral("hostDestination"))->text(),
        QStringLiteral("ann@lab"));
    fillHostDialog({ "Lab box", "ann@lab.example.org", "22", "" });
    QTest::keyClick(hostDialog(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!hostDialog(), 5000);
    QCOMPARE(changed.count(), 4);
    const RemoteHost moved = remoteHost(QStringLiteral("ann@lab.example.org"), 22);
    QCOMPARE(m_store->machineBool(moved.optionsKey(uuid), SettingsKeys::RemoteDesktop), true);
    // The options are moved and not copied: nothing may remain under the key of the old
    // destination.
    QVERIFY(!m_store->allMachineOptions().contains(lab.optionsKey(uuid)));
    QCOMPARE(storedHosts().at(1).toObject(),
        QJsonDocument::fromJson(R"({"Name": "Lab box",
        "Destination": "ann@lab.example.org", "Port": 22})")
            .object());

    // OK on an unchanged host stores nothing and tells nothing.
    QTest::mouseClick(child<QPushButton>("hostEdit"), Qt::LeftButton);
    QTest::keyClick(hostDialog(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!hostDialog(), 5000);
    QCOMPARE(changed.count(), 4);

    // Return on a row edits it too; Cancel changes nothing.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Return);
    QVERIFY(hostDialog());
    QCOMPARE(hostDialog()->findChild<QLineEdit *>(QStringLiteral("hostName"))->text(),
        QStringLiteral("Lab box"));
    // All fields are changed before Escape, so a dialog that stored its fields while being typed
    // into would be noticed.
    fillHostDialog({ "Other", "other", "", "" });
    QTest::keyClick(hostDialog(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!hostDialog(), 5000);
    QCOMPARE(changed.count(), 4);

    // Removing the first selects the one that took its place.
    table->selectRow(0);
    QTest::mouseClick(child<QPushButton>("hostRemove"), Qt::LeftButton);
    QCOMPARE(changed.count(), 5);
    QCOMPARE(column(table, 0), (QStringList { "Lab box" }));
    // The selection has to be set by the removal itself, because the next click on Remove comes
    // without choosing a row again.
    QCOMPARE(table->selectedItems().first()->row(), 0);
    QTest::mouseClick(child<QPushButton>("hostRemove"), Qt::LeftButton);
    QCOMPARE(changed.count(), 6);
    QCOMPARE(storedHosts(), QJsonArray());
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(!child<QPushButton>("hostRemove")->isEnabled());
    // Once the last host is gone, the option reads as an empty list, just as it does when no hosts
    // were ever stored.
    QCOMPARE(Options::Hosts.read(*m_store), RemoteHosts());
}

void tst_VMPreferences::invalidHostIsRefused_data()
{
    QTest::addColumn<QStringList>("fields"); // name, destination, port, tool
    QTest::addColumn<QString>("problem"); // how the shown reason starts

    QTest::newRow("no destination")
        << QStringList { "Lab", "", "", "" } << "The host has no SSH destination";
    // A destination that starts with a dash would be read by ssh as an option instead of a host,
    // so it is refused.
    QTest::newRow("an option") << QStringList { "", "-oProxyCommand=x", "", "" }
                               << "The SSH destination must be";
    QTest::newRow("a space") << QStringList { "", "ann@lab; reboot", "", "" }
                             << "The SSH destination must be";
    QTest::newRow("port not a number")
        << QStringList { "", "ann@lab", "twenty", "" } << "The port must be";
    // The existing host has no port and this one has 22, the default port of SSH. The two count as
    // the same host, and a different name does not make it another.
    QTest::newRow("the host that is there")
        << QStringList { "Again", "srv", "22", "" } << "Another host already has";
}

// OK stays off with the reason shown, Return does not pass, and nothing
// is stored.
void tst_VMPreferences::invalidHostIsRefused()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, problem);
    Options::Hosts.write(*m_store, { remoteHost(QStringLiteral("srv")) });
    open();
    QSignalSpy changed(m_prefs.get(), &VMPreferences::hostsChanged);
    QTest::mouseClick(child<QPushButton>("hostAdd"), Qt::LeftButton);
    // A new host's empty fields are refused without a reproach.
    HostEditDialog *dialog = hostDialog();
    QVERIFY(dialog);
    auto *reason = dialog->findChild<QLabel *>(QStringLiteral("hostProblem"));
    QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());
    QVERIFY(reason->isHidden());

    // Valid input first turns OK on, so its going off afterwards is due to the bad fields and not
    // left over from the empty dialog.
    fillHostDialog({ "x", "ok@lab", "", "" });
    QVERIFY(ok->isEnabled());
    fillHostDialog(fields);
    QVERIFY(!ok->isEnabled());
    QVERIFY(reason->isVisible());
    QCOMPARE(reason->textFormat(), Qt::PlainText);
    QVERIFY2(reason->text().startsWith(problem), qPrintable(reason->text()));
    QTest::keyClick(dialog, Qt::Key_Return);
    // Return may stop at the disabled button, so accept() is also called directly. The dialog has
    // to check its fields there as well and stay open.
    QMetaObject::invokeMethod(dialog, "accept");
    QVERIFY(dialog->isVisible());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(Options::Hosts.read(*m_store), RemoteHosts { remoteHost(QStringLiteral("srv")) });
    // Rejecting is the way out of a dialog that accepts nothing, and it must not report a change
    // either.
    dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!hostDialog(), 5000);
    QCOMPARE(changed.count(), 0);
}

// Entries a user wrote that name no host are said to be there and survive
// an edit.
void tst_VMPreferences::unreadHostEntriesAreKept()
{
    // Written as raw values because a list of RemoteHost could not hold such an entry. The
    // lower-case key "destination" is not the one that is read, so the first map names no host.
    m_store->setValue(SettingsKeys::Hosts,
        QVariantList { QVariantMap { { QStringLiteral("destination"), QStringLiteral("typo") } },
            QVariantMap { { QStringLiteral("Destination"), QStringLiteral("srv") } } });
    open();
    showHostsTab();
    QVERIFY(child<QLabel>("hostsFileNote")->isVisible());
    // The unread entry comes first in the file but is not listed, so row 0 is "srv". Removing it
    // must take out the second entry of the file and leave the first as the user wrote it.
    child<QTableWidget>("hostTable")->selectRow(0);
    QTest::mouseClick(child<QPushButton>("hostRemove"), Qt::LeftButton);
    QCOMPARE(storedHosts(), QJsonDocument::fromJson(R"([{"destination": "typo"}])").array());

    m_store->remove(SettingsKeys::Hosts);
    open();
    showHostsTab();
    QVERIFY(!child<QLabel>("hostsFileNote")->isVisible());
}

void tst_VMPreferences::remoteDesktopIsStoredPerHostAndMachine()
{
    const QString one = VBoxFixture::uuidFor(1);
    const QString two = VBoxFixture::uuidFor(2);
    const RemoteHost lab = remoteHost(QStringLiteral("ann@lab"));
    const RemoteHost srv = remoteHost(QStringLiteral("srv"), 2222);
    Options::Hosts.write(*m_store, { lab, srv });
    m_store->setMachineOption(lab.optionsKey(one), SettingsKeys::RemoteDesktop, true);
    // The local machine has the same UUID as one reported for a host below. Options must therefore
    // be kept apart by host, not by UUID alone.
    m_store->setMachineOrder({ MachineRecord(QStringLiteral("Local"), two) });
    open();
    auto *hosts = child<QTableWidget>("hostTable");
    auto *machines = child<QTableWidget>("hostMachineTable");
    auto *note = child<QLabel>("hostMachinesNote");
    showHostsTab();

    hosts->selectRow(0);
    // No list has been given for this host yet. That differs from an empty list, for which the
    // note says at the end that the host has no machines.
    QCOMPARE(note->text(), QStringLiteral("Not reached yet"));
    QVERIFY(note->isVisible());
    QCOMPARE(machines->rowCount(), 0);

    // A list for a host that is not selected leaves the table alone. It is kept, though, and
    // appears once that host's row is selected further down.
    m_prefs->setHostMachines(srv.key(), { { QStringLiteral("Elsewhere"), one } });
    QCOMPARE(machines->rowCount(), 0);
    m_prefs->setHostMachines(lab.key(),
        { { QStringLiteral("<i>Deb</i>\nian"), one }, { QStringLiteral("Win"), two },
            { QStringLiteral("No UUID"), QString() } });
    QVERIFY(!note->isVisible());
    // Three machines were given but only two are listed: without a UUID there is no key to store
    // an option under.
    QCOMPARE(machines->rowCount(), 2);
    // The markup stays literal, and the line break in the name appears as the symbol U+240A, so a
    // name cannot spread over several lines.
    QCOMPARE(machines->item(0, 0)->text(), QStringLiteral("<i>Deb</i>\u240Aian"));
    QCOMPARE(machines->item(0, 1)->checkState(), Qt::Checked);
    QCOMPARE(machines->item(1, 1)->checkState(), Qt::Unchecked);

    // A click on the box stores the choice at the host's key for the machine.
    const QRect box = machines->visualItemRect(machines->item(1, 1));
    // Half a row height in from the left edge, at mid-height, hits the check box, which is drawn
    // at the left of the cell. A click in the middle of the cell would miss it.
    QTest::mouseClick(machines->viewport(), Qt::LeftButton, {},
        QPoint(box.left() + box.height() / 2, box.center().y()));
    QCOMPARE(machines->item(1, 1)->checkState(), Qt::Checked);
    QCOMPARE(m_store->machineBool(lab.optionsKey(two), SettingsKeys::RemoteDesktop), true);
    // The machine's name is stored along with the choice.
    QCOMPARE(m_store->machineString(lab.optionsKey(two), SettingsKeys::MachineName),
        QStringLiteral("Win"));
    // This computer's machine of the same UUID and the other host's are untouched.
    QVERIFY(!m_store->machineOptions(two).contains(SettingsKeys::RemoteDesktop));
    QVERIFY(m_store->machineOptions(srv.optionsKey(two)).isEmpty());

    machines->item(0, 1)->setCheckState(Qt::Unchecked);
    QCOMPARE(m_store->machineBool(lab.optionsKey(one), SettingsKeys::RemoteDesktop), false);
    // Turning the option off stores false and does not remove the entry, which the value alone
    // would not show.
    QVERIFY(m_store->machineOptions(lab.optionsKey(one)).contains(SettingsKeys::RemoteDesktop));

    hosts->selectRow(1);
    QCOMPARE(machines->rowCount(), 1);
    QCOMPARE(machines->item(0, 0)->text(), QStringLiteral("Elsewhere"));
    // This machine has the UUID for which the other host had an option stored; nothing was stored
    // for it under this host's key, so it starts unchecked.
    QCOMPARE(machines->item(0, 1)->checkState(), Qt::Unchecked);
    m_prefs->setHostMachines(srv.key(), {});
    QCOMPARE(machines->rowCount(), 0);
    QCOMPARE(note->text(), QStringLiteral("No machines on this host"));
    QCOMPARE(note->textFormat(), Qt::PlainText);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_VMPreferences)
#include "tst_VMPreferences.moc"
