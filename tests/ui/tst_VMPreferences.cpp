#include "FakePrompts.h"
#include "VBoxFixture.h"
#include "core/MachineOptionToggles.h"
#include "core/Options.h"
#include "core/QProcessLauncher.h"
#include "core/RowsPayload.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/StartAtLogin.h"
#include "ui/MachineTableModel.h"
#include "ui/VMPreferences.h"
#include "ui/VMTableView.h"
#include "ui/VMWindow.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

using CheckState = MachineOptionToggles::CheckState;

namespace {
const QString stopDialogOnClick = QStringLiteral(
    "Click\t\t\t\t: show stop dialog\nShift-click\t\t: switch to a machine (when possible)");
const QString switchOnClick = QStringLiteral(
    "Click\t\t\t\t: switch to a machine (when possible)\nShift-click\t\t: show stop dialog");

// V, W, X, Y, Z as in the menu order.
MachineRecords machines(const QString &names = QStringLiteral("VWXYZ"))
{
    MachineRecords records;
    for (const QChar name : names)
        records.append(MachineRecord(name, VBoxFixture::uuidFor(name.unicode())));
    return records;
}

// Stands in for the application's rebuild: it hands the stored order back.
class FakeDelegate
{
public:
    explicit FakeDelegate(SettingsStore &store)
        : m_store(store)
    {
    }
    void update()
    {
        ++updates;
        if (preferences)
            preferences->updateWithMachines(m_store.machineOrder());
    }

    VMPreferences *preferences = nullptr;
    int updates = 0;

private:
    SettingsStore &m_store;
};
} // namespace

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

private:
    void open();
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

    std::unique_ptr<VBoxFixture> m_fixture;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<FakeDelegate> m_delegate;
    QString m_helperPath; // empty: no login helper
    QProcessLauncher m_launcher;
    std::unique_ptr<StartAtLogin> m_login;
    FakePrompts m_prompts;
    std::unique_ptr<VMPreferences> m_prefs;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void tst_VMPreferences::init()
{
    m_fixture = std::make_unique<VBoxFixture>();
    m_store = SettingsStore::openJsonFile(m_fixture->ostrelSettingsPath());
    m_delegate = std::make_unique<FakeDelegate>(*m_store);
    m_helperPath = QStringLiteral(OSTREL_LOGINHELPER_BUILD_PATH);
    m_prompts = FakePrompts();
}

void tst_VMPreferences::cleanup()
{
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
    m_tester.reset();
    m_prefs.reset();
    m_login.reset();
    if (!m_helperPath.isEmpty()) {
        StartAtLogin::Seams seams;
        seams.osVersion = 0x10FF;
        seams.helperPath = m_helperPath;
        seams.launcher = &m_launcher;
        m_login = std::make_unique<StartAtLogin>(QCoreApplication::applicationFilePath(), seams);
    }
    m_prefs = std::make_unique<VMPreferences>(*m_store, m_login.get(), &m_prompts);
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_prefs->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QObject::connect(
        m_prefs.get(), &VMPreferences::rebuildRequested, [this] { m_delegate->update(); });
    m_delegate->preferences = m_prefs.get();
    m_delegate->update();
    m_delegate->updates = 0;
}

void tst_VMPreferences::selectRows(const QList<int> &rows)
{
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
    std::sort(rows.begin(), rows.end());
    return rows;
}

QMenu *tst_VMPreferences::openOptionsMenu()
{
    QTest::mouseClick(child<QPushButton>("prefSettings"), Qt::LeftButton);
    return child<QMenu>("machineSettings");
}

void tst_VMPreferences::firstOpeningWithEmptyStore()
{
    open();
    VMWindow *window = m_prefs->prefWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("Preferences"));
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(window->width() <= 1366 && window->height() <= 768);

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
    QStringList shown;
    for (const QAction *action : child<QMenu>("machineSettings")->actions())
        shown << action->text();
    QCOMPARE(shown, titles);
}

void tst_VMPreferences::storedGeneralOptionsAreShown()
{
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
    QCOMPARE(m_delegate->updates, 0);
}

void tst_VMPreferences::generalOptionsReadAlike_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<bool>("running"); // what the menu and the box go by
    QTest::addColumn<bool>("stopDialog");
    QTest::newRow("absent") << QVariant() << true << false;
    QTest::newRow("true") << QVariant(true) << true << true;
    QTest::newRow("false") << QVariant(false) << false << false;
    QTest::newRow("the number 2") << QVariant(2) << true << true;
    QTest::newRow("the number 0") << QVariant(0) << false << false;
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
    if (stored.isValid()) {
        m_store->setValue(SettingsKeys::ShowRunningMachines, stored);
        m_store->setValue(SettingsKeys::ShowStopDialog, stored);
    }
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
    m_store->setBool(key, true);
    open();
    auto *checkBox = child<QCheckBox>(box.toLatin1().constData());
    checkBox->setTristate(true);
    checkBox->setCheckState(Qt::PartiallyChecked);
    QMetaObject::invokeMethod(m_prefs.get(), box.toLatin1().constData());
    QCOMPARE(m_store->boolValue(key), false);
    QVERIFY(m_store->contains(key));
}

void tst_VMPreferences::lastTabIsStoredAndRestored_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("restored");
    QTest::newRow("General") << 1 << 1 << 1;
    QTest::newRow("About") << 2 << 2 << 2;
    QTest::newRow("no such tab") << -1 << 7 << 0;
    QTest::newRow("negative") << -1 << -3 << 0;
}

void tst_VMPreferences::lastTabIsStoredAndRestored()
{
    QFETCH(int, chosen);
    QFETCH(int, stored);
    QFETCH(int, restored);
    if (chosen >= 0) {
        open();
        child<QTabWidget>("prefTabView")->setCurrentIndex(chosen);
        m_prefs->applicationWillTerminate();
    } else {
        m_store->setInt(SettingsKeys::LastTab, stored);
    }
    QCOMPARE(m_store->intValue(SettingsKeys::LastTab), stored);
    open();
    QCOMPARE(child<QTabWidget>("prefTabView")->currentIndex(), restored);
}

void tst_VMPreferences::updateWithMachinesKeepsSelectedRows()
{
    m_store->setMachineOrder(machines());
    open();
    selectRows({ 1, 3 });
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
    QTest::newRow("two agree off")
        << QList<int> { 0, 2 } << QList<int> { 1 } << int(CheckState::Off);
    QTest::newRow("two differ") << QList<int> { 0, 1 } << QList<int> { 1 }
                                << int(CheckState::Mixed);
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
    for (int row : headlessOn)
        m_store->setMachineOption(records.at(row).uuid(), SettingsKeys::Headless, true);
    open();
    selectRows(selected);

    QMenu *menu = openOptionsMenu();
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
    const QList<QAction *> actions = menu->actions();
    QAction *headless = actions.at(1);
    QCOMPARE(headless->isChecked(), expected == int(CheckState::On));
    QCOMPARE(!headless->icon().isNull(), expected == int(CheckState::Mixed));
    // The other options are off everywhere.
    QVERIFY(!actions.at(0)->isChecked() && actions.at(0)->icon().isNull());
    QVERIFY(!actions.at(2)->isChecked() && actions.at(2)->icon().isNull());
    menu->hide();
    QCOMPARE(m_delegate->updates, 0);
}

void tst_VMPreferences::optionsNeedASelection()
{
    m_store->setMachineOrder(machines());
    open();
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
    for (const Qt::Key key : { Qt::Key_Space, Qt::Key_Return }) {
        QMenu *menu = child<QMenu>("machineSettings");
        QTest::keyClick(button, key);
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 2000);
        menu->hide();
    }

    // The table's context menu offers the same options and the hide toggle.
    auto *table = child<VMTableView>("prefTableView");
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
    context->actions().at(1)->trigger();
    context->hide();
    QVERIFY(m_store->machineBool(machines().at(2).uuid(), SettingsKeys::Headless));
}

void tst_VMPreferences::optionForTwoMachines()
{
    const MachineRecords records = machines();
    m_store->setMachineOrder(records);
    m_store->setMachineOption(records.at(1).uuid(), SettingsKeys::StartAtLaunch, true);
    m_store->setMachineOption(records.at(1).uuid(), SettingsKeys::MachineName, "W");
    open();
    selectRows({ 1, 3 });

    QMenu *menu = openOptionsMenu();
    menu->actions().at(0)->trigger();
    menu->hide();
    QVERIFY(m_store->machineBool(records.at(1).uuid(), SettingsKeys::StartAtLaunch));
    QVERIFY(m_store->machineBool(records.at(3).uuid(), SettingsKeys::StartAtLaunch));
    QCOMPARE(m_store->machineString(records.at(1).uuid(), SettingsKeys::MachineName), "W");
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
    const MachineTableModel *model = m_prefs->tableModel();
    const auto foreground = [model](int row, int column) {
        return model->data(model->index(row, column), Qt::ForegroundRole);
    };
    QVERIFY(foreground(0, 0) == foreground(2, 0));

    QTest::mouseClick(button, Qt::LeftButton);
    for (int row : { 0, 1 }) {
        QVERIFY(m_store->machineBool(records.at(row).uuid(), SettingsKeys::HideFromMenu));
        for (int column : { 0, 1 })
            QVERIFY(foreground(row, column) != foreground(2, column));
    }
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

    QTest::newRow("up 1,3") << "prefMachineUp" << QList<int> { 1, 3 } << "WVYXZ"
                            << QList<int> { 0, 2 } << 2;
    QTest::newRow("up at the top")
        << "prefMachineUp" << QList<int> { 0, 2 } << "VWXYZ" << QList<int> { 0, 2 } << 0;
    QTest::newRow("down 1,3") << "prefMachineDown" << QList<int> { 1, 3 } << "VXWZY"
                              << QList<int> { 2, 4 } << 2;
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
    QCOMPARE(m_prefs->allVirtualMachines(), machines(order));
    QCOMPARE(m_store->machineOrder(), machines(order));
    QCOMPARE(selectedRows(), selectedAfter);
    QCOMPARE(m_delegate->updates, moves);
}

void tst_VMPreferences::drop_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("p");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("selectedAfter");

    const QByteArray wy = RowsPayload::encode({ 1, 3 });
    QTest::newRow("W,Y below Z") << wy << 5 << true << "VXZWY" << QList<int> { 3, 4 };
    QTest::newRow("W,Y above Z") << wy << 4 << true << "VXWYZ" << QList<int> { 2, 3 };
    QTest::newRow("Y,Z above W") << RowsPayload::encode({ 3, 4 }) << 1 << true << "VYZWX"
                                 << QList<int> { 1, 2 };
    QTest::newRow("V,Z above Y") << RowsPayload::encode({ 0, 4 }) << 3 << true << "WXZVY"
                                 << QList<int> { 2, 3 };
    QTest::newRow("W,Y between them") << wy << 2 << false << "VWXYZ" << QList<int> { 1, 3 };
    QTest::newRow("garbage") << QByteArray("\x01\x02") << 0 << false << "VWXYZ"
                             << QList<int> { 1, 3 };
    QTest::newRow("empty") << RowsPayload::encode({}) << 0 << false << "VWXYZ"
                           << QList<int> { 1, 3 };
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
    QCOMPARE(model->canDropMimeData(&data, Qt::CopyAction, p, 0, QModelIndex()), accepted);
    QCOMPARE(model->dropMimeData(&data, Qt::CopyAction, p, 0, QModelIndex()), accepted);
    QCOMPARE(m_prefs->allVirtualMachines(), machines(order));
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(selectedRows(), selectedAfter);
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
    QTRY_VERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());

    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_VERIFY(box->isEnabled());
    QVERIFY(QFileInfo::exists(entry));
    QVERIFY(box->isChecked());
    QCOMPARE(m_delegate->updates, 0);

    // A new window asks the helper and shows the entry as on.
    open();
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
    m_prefs->prefWindow()->hide();
    m_prefs->show();
    QTRY_VERIFY(box->isChecked());
    QVERIFY(m_prompts.alerts.isEmpty());
    QVERIFY(child<QLabel>("loginHelperNote")->isHidden());
}

void tst_VMPreferences::startAtLoginWithoutHelper()
{
    m_helperPath.clear();
    open();
    auto *box = child<QCheckBox>("prefStartAtLogin");
    QVERIFY(!box->isChecked());
    QVERIFY(!box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->isChecked());
    QVERIFY(!QFileInfo::exists(m_fixture->home() + QStringLiteral("/.config/autostart")));
    // Why it is off is said in the window, right below the box, not only in
    // its tooltip.
    auto *note = child<QLabel>("loginHelperNote");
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
    script.write("#!/bin/sh\n[ \"$1\" = checklogin ] && exit 0\nexit 1\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));

    open();
    auto *box = child<QCheckBox>("prefStartAtLogin");
    QTRY_VERIFY(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_VERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());
    QCOMPARE(m_prompts.messages(), QStringList { "Ostrel could not be set to start at login" });
}

void tst_VMPreferences::slowLoginHelperDoesNotFreeze()
{
    QTemporaryDir dir;
    m_helperPath = dir.filePath(QStringLiteral("loginhelper"));
    QFile script(m_helperPath);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep 2\nexit 1\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));

    QElapsedTimer clock;
    clock.start();
    open();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    auto *box = child<QCheckBox>("prefStartAtLogin");
    // Waits for the answer without taking a click meanwhile.
    QVERIFY(m_prefs->isAskingLoginHelper());
    QVERIFY(!box->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), 15000);
    QVERIFY(box->isChecked());
}

void tst_VMPreferences::everyControlIsNamedAndReachable()
{
    m_store->setMachineOrder({ MachineRecord(QStringLiteral("A"), QStringLiteral("a")),
        MachineRecord(QStringLiteral("B"), QStringLiteral("b")) });
    open();
    VMWindow *window = m_prefs->prefWindow();
    const QStringList order { QStringLiteral("prefTabView"), QStringLiteral("prefTableView"),
        QStringLiteral("prefSettings"), QStringLiteral("prefDisable"),
        QStringLiteral("prefMachineUp"), QStringLiteral("prefMachineDown"),
        QStringLiteral("prefStartAtLogin"), QStringLiteral("showRunningMachines"),
        QStringLiteral("showStopDialog"), QStringLiteral("aboutField") };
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
    for (int step = 0; step < 200 && chain.size() < order.size(); ++step) {
        if (order.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(chain, order);

    // Tab leaves the table for the buttons instead of walking its cells.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *table = window->findChild<QTableView *>(QStringLiteral("prefTableView"));
    QCOMPARE(table->model()->rowCount(), 2);
    table->setCurrentIndex(table->model()->index(0, 0));
    table->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("prefSettings"));
}

QTEST_MAIN(tst_VMPreferences)
#include "tst_VMPreferences.moc"
