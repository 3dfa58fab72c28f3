/*
 * Runs the preferences window: machine order and options, remote hosts, the login box and the
 * about page. Constructing the object builds the controls, connects them, loads the stored values
 * and shows the window at once. A user action generally goes from a widget's signal to a handler
 * that writes to the settings store, refreshes the widgets and then emits a signal, so listeners
 * find the new values already stored. Login helper calls are the exception to this direct path:
 * they run on a one-thread pool, and their answers are queued back to this object's thread before
 * any widget is touched.
 */
#include "VMPreferences.h"

#include "AboutText.h"
#include "AlternateClick.h"
#include "DisplayText.h"
#include "HostEditDialog.h"
#include "HostListEditing.h"
#include "IconHelpers.h"
#include "MachineOptionToggles.h"
#include "MachineTableModel.h"
#include "Options.h"
#include "PreferenceTabs.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "StartAtLogin.h"
#include "UserPrompts.h"
#include "VMWindow.h"
#include "ui_Preferences.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QItemSelection>
#include <QMenu>
#include <QStyle>
#include <QTableWidget>
#include <QThreadPool>

namespace {
// Check box states as the settings read them: on 1, off 0, mixed -1.
int checkBoxState(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return -1;
    default:
        return 0;
    }
}

// Outside text as a cell shows it, and as a tooltip that reads no markup.
QTableWidgetItem *textItem(const QString &text, const QString &toolTip = QString())
{
    auto *item = new QTableWidgetItem(DisplayText::visible(text));
    // Replaces the default flags, which include editing, so a cell can be selected but not typed
    // into.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // The qt tag makes Qt treat the tooltip as rich text for certain, and the escaping then shows
    // markup literally: "<b>" becomes "&lt;b&gt;" and reads as "<b>" again. Without the tag Qt
    // would guess the format, and escaped plain text could appear with its entities.
    if (!toolTip.isEmpty())
        item->setToolTip(
            QStringLiteral("<qt>%1</qt>").arg(DisplayText::visible(toolTip).toHtmlEscaped()));
    return item;
}

// HostKeyRole follows as Qt::UserRole + 1. Both are kept on the check box items of the host
// machine table, so that a change can be matched to its machine and host.
enum HostMachineRole { UuidRole = Qt::UserRole, HostKeyRole };
} // namespace

VMPreferences::VMPreferences(
    SettingsStore &store, StartAtLogin *startAtLogin, UserPrompts *prompts, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_startAtLogin(startAtLogin)
    , m_prompts(prompts)
    , m_loginLane(std::make_unique<QThreadPool>())
{
    // One helper run at a time, in the order asked.
    m_loginLane->setMaxThreadCount(1);
    init();
}

// Defined here, where the included headers complete the types held by the unique pointers.
// Destroying the thread pool waits for helper calls that are still running.
VMPreferences::~VMPreferences() = default;

void VMPreferences::init()
{
    // Runs parallel to m_optionActions: the key at an index belongs to the action at the same
    // index, for example 1 is Headless and "Run in Headless Mode". A new option has to be added to
    // both lists at the same position.
    m_vmOptions
        = { SettingsKeys::StartAtLaunch, SettingsKeys::Headless, SettingsKeys::RemoteDesktop };
    m_ui = std::make_unique<Ui::Preferences>();
    m_window = std::make_unique<VMWindow>();
    m_ui->setupUi(m_window.get());
    // The model goes in before connectControls(), because setModel() gives the view a new
    // selection model and a connection to an earlier one would no longer report selections.
    m_model = new MachineTableModel(m_store, this);
    m_ui->prefTableView->setModel(m_model);
    m_ui->prefTableView->horizontalHeader()->resizeSection(0, 220);
    connectControls();
    awakeFromNib();
}

void VMPreferences::connectControls()
{
    // The check boxes are connected by clicked, not toggled: clicked is sent for a user's action
    // and not for setChecked(), so loading a stored value into a box does not run its handler.
    const Ui::Preferences &ui = *m_ui;
    connect(ui.showRunningMachines, &QCheckBox::clicked, this, &VMPreferences::showRunningMachines);
    connect(ui.showStopDialog, &QCheckBox::clicked, this, &VMPreferences::showStopDialog);
    connect(ui.prefStartAtLogin, &QCheckBox::clicked, this, &VMPreferences::prefStartAtLogin);
    connect(ui.prefSettings, &QPushButton::clicked, this, &VMPreferences::prefSettings);
    connect(ui.prefDisable, &QPushButton::clicked, this, &VMPreferences::prefDisable);
    connect(ui.prefMachineUp, &QPushButton::clicked, this, &VMPreferences::prefMachineUp);
    connect(ui.prefMachineDown, &QPushButton::clicked, this, &VMPreferences::prefMachineDown);
    connect(ui.prefTableView, &QWidget::customContextMenuRequested, this,
        &VMPreferences::openContextMenu);
    connect(ui.prefTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &VMPreferences::showHideButtonLabel);
    connect(m_model, &MachineTableModel::rowsDropped, this, &VMPreferences::acceptDrop);
    connect(ui.hostAdd, &QPushButton::clicked, this, &VMPreferences::addHost);
    connect(ui.hostEdit, &QPushButton::clicked, this, &VMPreferences::editHost);
    connect(ui.hostRemove, &QPushButton::clicked, this, &VMPreferences::removeHost);
    connect(ui.hostUp, &QPushButton::clicked, this, &VMPreferences::hostUp);
    connect(ui.hostDown, &QPushButton::clicked, this, &VMPreferences::hostDown);
    connect(ui.hostTable, &QTableWidget::itemSelectionChanged, this, [this] {
        showHostButtons();
        showHostMachines();
    });
    connect(ui.hostTable, &QTableWidget::itemActivated, this, &VMPreferences::editHost);
    // Sent for changes made by code as well as by the user, which is why showHostMachines() raises
    // m_fillingHostMachines while it fills the table.
    connect(
        ui.hostMachineTable, &QTableWidget::itemChanged, this, &VMPreferences::hostMachineChanged);
    const QStyle *style = m_window->style();
    ui.prefMachineUp->setIcon(style->standardIcon(QStyle::SP_ArrowUp));
    ui.prefMachineDown->setIcon(style->standardIcon(QStyle::SP_ArrowDown));
    ui.hostUp->setIcon(style->standardIcon(QStyle::SP_ArrowUp));
    ui.hostDown->setIcon(style->standardIcon(QStyle::SP_ArrowDown));
    ui.hostTable->horizontalHeader()->resizeSection(0, 160);
    ui.hostTable->horizontalHeader()->resizeSection(1, 220);
    ui.hostMachineTable->horizontalHeader()->resizeSection(0, 300);
}

void VMPreferences::awakeFromNib()
{
    VMTableView *table = m_ui->prefTableView;
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->setDropIndicatorShown(true);

    // Above ordinary windows, as a panel would be.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // Reads at most 1 << 20 bytes (1 MiB) of the built-in resource. If it cannot be opened, the
    // about text is built from an empty string.
    QFile credits(QStringLiteral(":/Credits.html"));
    const QString creditsHtml
        = credits.open(QIODevice::ReadOnly) ? QString::fromUtf8(credits.read(1 << 20)) : QString();
    m_ui->aboutField->setHtml(AboutText::html(creditsHtml));
    QIcon appIcon = QApplication::windowIcon();
    // Falls back in two steps: the theme's icon by name, then the style's computer icon when the
    // theme has none.
    if (appIcon.isNull())
        appIcon = QIcon::fromTheme(
            QStringLiteral("ostrel"), m_window->style()->standardIcon(QStyle::SP_ComputerIcon));
    m_ui->appIcon->setIcon(appIcon);

    setup();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VMPreferences::applicationWillTerminate);
    show();
}

QAction *VMPreferences::menuItemWithTitle(const QString &title)
{
    // The menu becomes the action's parent, so m_machineSettings must exist before this is called.
    // Triggering a checkable action flips its own check mark, but what counts is the stored
    // setting: showOptionStates() sets the marks anew before each menu opens.
    auto *item = new QAction(title, m_machineSettings);
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, item] { setVMOptions(item); });
    return item;
}

void VMPreferences::setup()
{
    // The options menu opens below the settings button; it has no title item.
    m_machineSettings = new QMenu(m_window.get());
    m_machineSettings->setObjectName(QStringLiteral("machineSettings"));
    m_machineSettings->setAccessibleName(tr("Machine options"));
    m_optionActions
        = { menuItemWithTitle(tr("Start at Launch")), menuItemWithTitle(tr("Run in Headless Mode")),
              menuItemWithTitle(tr("Run in Remote Desktop Server Mode")) };
    m_machineSettings->addActions(m_optionActions);

    m_contextMenu = new QMenu(m_window.get());
    m_contextMenu->setObjectName(QStringLiteral("machineContextMenu"));
    // Both menus hold the same action objects, so one call of showOptionStates() serves either of
    // them, and a click in either reaches setVMOptions() with an action found in m_optionActions.
    m_contextMenu->addActions(m_optionActions);
    m_contextMenu->addSeparator();
    m_hideAction
        = m_contextMenu->addAction(tr("Hide from Menu"), this, &VMPreferences::prefDisable);

    // The stored number names a tab, not a place: tabs added later do not
    // shift it.
    const QString tab = PreferenceTabs::tabForStoredIndex(Options::LastTab.read(m_store));
    if (QWidget *page = tab.isEmpty() ? nullptr : m_ui->prefTabView->findChild<QWidget *>(tab))
        m_ui->prefTabView->setCurrentWidget(page);
    // The boxes show what the menu goes by, defaults included.
    m_ui->showRunningMachines->setChecked(Options::ShowRunningMachines.read(m_store));
    m_ui->showStopDialog->setChecked(Options::ShowStopDialog.read(m_store));
    // Called directly to fill expText for the stored choice. It also writes the value just read
    // back to the store and emits its signal, but this still happens during construction, before
    // the creator can have connected to it.
    showStopDialog();

    // Said in the window, not only in a tooltip: a greyed-out box alone
    // looks broken.
    m_ui->loginHelperNote->setVisible(!m_startAtLogin);
    // Without the helper object the box stays disabled: update() and setStartAtLogin() return
    // early, so no helper run ever comes back to enable it.
    if (!m_startAtLogin) {
        const QString why = tr("Off: Ostrel's login helper is not installed. Install Ostrel "
                               "(its Debian package or make install) and start the installed "
                               "program to use this.");
        m_ui->prefStartAtLogin->setEnabled(false);
        m_ui->prefStartAtLogin->setToolTip(why);
        m_ui->loginHelperNote->setText(why);
    }
}

void VMPreferences::show()
{
    // Both are read afresh at every showing, since the login entry and the host list can change
    // outside this window. The login state arrives later, so the window does not wait for it.
    update();
    reloadHosts();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void VMPreferences::updateWithMachines(const MachineRecords &machines)
{
    m_model->setMachines(machines);
    // The label depends on the selected machines' settings, which can differ after a new list even
    // when no selectionChanged signal is sent.
    showHideButtonLabel();
}

void VMPreferences::setMachineLooks(const QHash<QString, MachineEntryLook> &looks)
{
    m_model->setLooks(looks);
}

const MachineRecords &VMPreferences::allVirtualMachines() const
{
    return m_model->machines();
}

VMWindow *VMPreferences::prefWindow() const
{
    return m_window.get();
}

void VMPreferences::applicationWillTerminate()
{
    const QWidget *page = m_ui->prefTabView->currentWidget();
    const int tab = page ? PreferenceTabs::storedIndexOfTab(page->objectName()) : -1;
    // A missing page or one without a stored number gives -1, and the number saved earlier is then
    // kept.
    if (tab >= 0)
        Options::LastTab.write(m_store, tab);
}

void VMPreferences::showRunningMachines()
{
    Options::ShowRunningMachines.write(
        m_store, m_ui->showRunningMachines->checkState() == Qt::Checked);
    emit rebuildRequested();
}

void VMPreferences::showStopDialog()
{
    const bool on = m_ui->showStopDialog->checkState() == Qt::Checked;
    Options::ShowStopDialog.write(m_store, on);
    m_ui->expText->setText(explanatoryText(on));
    emit stopDialogOptionChanged();
}

void VMPreferences::setHostDrawsMenu(bool hostDraws)
{
    m_hostDrawsMenu = hostDraws;
    // The option is read from the store rather than passed in, so the text fits the current choice
    // whichever of the two inputs changed last.
    m_ui->expText->setText(explanatoryText(Options::ShowStopDialog.read(m_store)));
}

QString VMPreferences::explanatoryText(bool stopDialogOnClick) const
{
    if (m_hostDrawsMenu)
        return stopDialogOnClick
            ? tr("A running machine offers \"Stop\u2026\" first, then \"Show\" (switch to it)")
            : tr("A running machine offers \"Show\" (switch to it) first, then \"Stop\u2026\"");
    // The alternate click's name ("Shift-click", "Option-click") differs per
    // system.
    return (stopDialogOnClick
            ? tr("Click\t\t\t\t: show stop dialog\n%1\t\t: switch to a machine (when "
                 "possible)")
            : tr("Click\t\t\t\t: switch to a machine (when possible)\n%1\t\t: show stop "
                 "dialog"))
        .arg(AlternateClick::name());
}

MachineRecords VMPreferences::selectedMachines() const
{
    return MachineOrdering::selectedRecords(orderingState());
}

OrderingState VMPreferences::orderingState() const
{
    OrderingState state;
    state.rows = m_model->machines();
    const QModelIndexList selected = m_ui->prefTableView->selectionModel()->selectedIndexes();
    // selectedIndexes() returns an index per selected cell, so a fully selected row appears once
    // for each column. Inserting row numbers into the set reduces these to one entry per row.
    for (const QModelIndex &index : selected)
        state.selection.insert(index.row());
    return state;
}

void VMPreferences::applyOrderingState(const OrderingState &state)
{
    // The rows are replaced first, because the selection's numbers refer to the new order and the
    // indexes must be created from the model as it then stands. Each range runs from column 0 to
    // the last, so whole rows are selected.
    m_model->setMachines(state.rows);
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    for (int row : state.selection)
        selection.select(m_model->index(row, 0), m_model->index(row, lastColumn));
    m_ui->prefTableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void VMPreferences::showOptionStates()
{
    const MachineRecords selected = selectedMachines();
    for (int i = 0; i < m_optionActions.size(); ++i)
        MixedStateIcon::apply(m_optionActions.at(i),
            MachineOptionToggles::checkState(m_store, selected, m_vmOptions.at(i)));
}

void VMPreferences::showHideButtonLabel()
{
    // Pressing the button shows the machines again only when all are hidden.
    const bool allHidden
        = MachineOptionToggles::checkState(m_store, selectedMachines(), SettingsKeys::HideFromMenu)
        == MachineOptionToggles::CheckState::On;
    const QString label = allHidden ? tr("Show in Menu") : tr("Hide from Menu");
    m_ui->prefDisable->setText(label);
    m_hideAction->setText(label);
}

void VMPreferences::prefSettings()
{
    if (selectedMachines().isEmpty())
        return;
    // The marks are computed at the moment of opening, from the present selection and store, so
    // they need no updating while the menu is closed.
    showOptionStates();
    const QPushButton *button = m_ui->prefSettings;
    m_machineSettings->popup(button->mapToGlobal(button->rect().bottomLeft()));
}

void VMPreferences::openContextMenu(const QPoint &pos)
{
    if (selectedMachines().isEmpty())
        return;
    showOptionStates();
    showHideButtonLabel();
    m_contextMenu->popup(m_ui->prefTableView->viewport()->mapToGlobal(pos));
}

void VMPreferences::setVMOptions(QAction *item)
{
    const int index = int(m_optionActions.indexOf(item));
    // An action that is not in the list gives -1 and is ignored, which keeps the lookup in
    // m_vmOptions within range.
    if (index >= 0)
        changeSetting(m_vmOptions.at(index));
}

void VMPreferences::prefDisable()
{
    if (!selectedMachines().isEmpty())
        changeSetting(SettingsKeys::HideFromMenu);
}

void VMPreferences::changeSetting(QAnyStringView key)
{
    // The callback reloads the model before asking for a rebuild of the menu. The hide label is
    // refreshed separately afterwards, since a changed setting alone does not alter the selection
    // that normally triggers it.
    MachineOptionToggles::changeSetting(m_store, selectedMachines(), key, [this] {
        m_model->reload();
        emit rebuildRequested();
    });
    showHideButtonLabel();
}

void VMPreferences::moveRowAtIndex(int from, int to)
{
    // Starts from the rows and selection as the window has them now, not from a caller's copy.
    // Indexes outside 0 to count - 1 are ignored. The order is stored before the signal goes out,
    // so a listener that reads it gets the new one.
    OrderingState state = orderingState();
    const int count = int(state.rows.size());
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    MachineOrdering::moveRowAtIndex(state, from, to);
    applyOrderingState(state);
    m_store.setMachineOrder(state.rows);
    emit rebuildRequested();
}

void VMPreferences::acceptDrop(const QList<int> &rows, int p)
{
    OrderingState state = orderingState();
    // moveRowAtIndex() works on its own OrderingState, so the local one is out of date after each
    // move. The callback takes a fresh copy every time, otherwise the local state would keep the
    // rows and selection from before the move.
    MachineOrdering::acceptDrop(state, rows, p, [this, &state](int from, int to) {
        moveRowAtIndex(from, to);
        state = orderingState();
    });
}

void VMPreferences::prefMachineUp()
{
    OrderingState state = orderingState();
    // Follows the pattern of acceptDrop(): each single move is shown, stored and announced by
    // moveRowAtIndex(), and the local state is then read again. Moving several rows can therefore
    // emit rebuildRequested() several times.
    MachineOrdering::moveUp(state, [this, &state](int from, int to) {
        moveRowAtIndex(from, to);
        state = orderingState();
    });
}

void VMPreferences::prefMachineDown()
{
    OrderingState state = orderingState();
    MachineOrdering::moveDown(state, [this, &state](int from, int to) {
        moveRowAtIndex(from, to);
        state = orderingState();
    });
}

void VMPreferences::update()
{
    if (!m_startAtLogin)
        return;
    // The worker captures this plain pointer, so its job does not read a member of the window
    // object from another thread.
    StartAtLogin *login = m_startAtLogin;
    askLoginHelper([login] { return login->shouldStartOstrelAtLogin(); },
        [this](bool enabled) { showLoginState(enabled); });
}

template <typename Work, typename Done> void VMPreferences::askLoginHelper(Work work, Done done)
{
    // A hung helper must not freeze the window: it runs on its own lane,
    // and the box waits for its answer.
    ++m_loginRuns;
    m_ui->prefStartAtLogin->setEnabled(false);
    // work runs on the pool's thread and must not touch widgets; done runs later on this object's
    // thread, where widgets may be used. The counter is changed only outside the worker's part, so
    // it needs no lock.
    m_loginLane->start([this, work, done] {
        const auto result = work();
        QMetaObject::invokeMethod(
            this,
            [this, done, result] {
                // The answer is shown before the box can be enabled. With two runs pending the
                // counter is 2: the first answer lowers it to 1 and the box stays disabled, the
                // second lowers it to 0 and enables it.
                done(result);
                if (--m_loginRuns == 0)
                    m_ui->prefStartAtLogin->setEnabled(true);
            },
            Qt::QueuedConnection);
    });
}

void VMPreferences::showLoginState(bool enabled)
{
    // setChecked() does not send clicked, so showing the helper's answer does not start another
    // request to change it.
    m_ui->prefStartAtLogin->setChecked(enabled);
    emit loginStateShown();
}

void VMPreferences::prefStartAtLogin()
{
    setStartAtLogin(QCoreApplication::applicationFilePath(),
        StartAtLogin::enabledFromCheckState(checkBoxState(m_ui->prefStartAtLogin->checkState())));
}

void VMPreferences::setStartAtLogin(const QString &path, bool enabled)
{
    if (!m_startAtLogin)
        return;
    StartAtLogin *login = m_startAtLogin;
    // The box shows what the helper reports afterwards, not the click.
    askLoginHelper(
        [login, path, enabled] {
            // Changing and asking again happen in one job, so on the single lane no other run can
            // come between them. The pair holds whether the change succeeded, then the state found
            // afterwards.
            const bool changed = login->setStartAtLogin(path, enabled);
            return std::make_pair(changed, login->shouldStartOstrelAtLogin());
        },
        [this, enabled](const std::pair<bool, bool> &answer) {
            // The state found is shown even when the change failed, so the box returns to what
            // really holds. The alert follows only on failure, and only if there is something to
            // show it with.
            showLoginState(answer.second);
            if (answer.first || !m_prompts)
                return;
            UserPrompts::Alert alert;
            alert.message = enabled ? tr("Ostrel could not be set to start at login")
                                    : tr("Ostrel could not be kept from starting at login");
            alert.informative = tr("The login helper failed to change the autostart entry "
                                   "in your configuration folder.");
            alert.defaultButton = tr("OK");
            m_prompts->showAlert(alert);
        });
}

void VMPreferences::reloadHosts()
{
    // A user or a script may have changed the file since.
    const int row = selectedHostRow();
    m_hosts = Options::Hosts.read(m_store);
    // The raw value is needed besides the parsed list, to tell a value of the wrong type or
    // unreadable entries from a list that is simply empty. An absent entry is no error and gives
    // no note.
    const QVariant stored = m_store.value(SettingsKeys::Hosts);
    QString note;
    if (stored.isValid() && stored.typeId() != QMetaType::QVariantList)
        note = tr("The settings file's \"Hosts\" entry is not a list. Adding a host here replaces "
                  "it.");
    else if (!RemoteHostList::unreadEntries(stored).isEmpty())
        note = tr("Some entries under \"Hosts\" in the settings file name no SSH destination. They "
                  "are not shown and are kept in the file as they are.");
    m_ui->hostsFileNote->setText(note);
    m_ui->hostsFileNote->setVisible(!note.isEmpty());
    // Keeps the selected row if it still exists, otherwise takes the last one: with row 3 selected
    // and two hosts left, row 1 is chosen. An empty list gives -1, as does having no selection,
    // and then nothing is selected.
    showHosts(row < m_hosts.size() ? row : int(m_hosts.size()) - 1);
}

int VMPreferences::selectedHostRow() const
{
    const QList<QTableWidgetItem *> selected = m_ui->hostTable->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->row();
}

void VMPreferences::showHosts(int selectRow)
{
    QTableWidget *table = m_ui->hostTable;
    {
        // Clearing and selecting would each send itemSelectionChanged and refresh the dependent
        // widgets from a half-filled table. The inner block ends the silence, and the two calls
        // after it do that work once.
        const QSignalBlocker blocker(table);
        table->clearSelection();
        table->setRowCount(int(m_hosts.size()));
        for (int row = 0; row < m_hosts.size(); ++row) {
            const RemoteHost &host = m_hosts.at(row);
            // A host written by hand may be unusable: said, not hidden.
            const QString problem = host.problem();
            auto *name = textItem(host.title(), problem);
            if (!problem.isEmpty())
                name->setIcon(m_window->style()->standardIcon(QStyle::SP_MessageBoxWarning));
            table->setItem(row, 0, name);
            table->setItem(row, 1, textItem(host.destination, problem));
            table->setItem(
                row, 2, textItem(host.port > 0 ? QString::number(host.port) : QString(), problem));
        }
        if (selectRow >= 0 && selectRow < m_hosts.size())
            table->selectRow(selectRow);
    }
    showHostButtons();
    showHostMachines();
}

void VMPreferences::showHostButtons()
{
    // With three hosts, row 0 allows only down, row 2 only up and row 1 both. Without a selection
    // row is -1 and all four buttons are off.
    const int row = selectedHostRow();
    const int count = int(m_hosts.size());
    m_ui->hostEdit->setEnabled(row >= 0);
    m_ui->hostRemove->setEnabled(row >= 0);
    m_ui->hostUp->setEnabled(row > 0);
    m_ui->hostDown->setEnabled(row >= 0 && row < count - 1);
}

void VMPreferences::storeHosts(const RemoteHosts &hosts, int selectRow)
{
    // The one place where an edited list takes effect. It is stored and shown before
    // hostsChanged() is emitted, so listeners see the list, the file's settings and the selection
    // in agreement.
    m_hosts = hosts;
    Options::Hosts.write(m_store, m_hosts);
    showHosts(selectRow);
    emit hostsChanged();
}

void VMPreferences::addHost()
{
    openHostDialog(-1);
}

void VMPreferences::editHost()
{
    const int row = selectedHostRow();
    if (row >= 0)
        openHostDialog(row);
}

void VMPreferences::openHostDialog(int editedIndex)
{
    // Window-modal and not waited for: the event loop goes on.
    auto *dialog = new HostEditDialog(m_hosts, editedIndex, m_window.get());
    // The deletion is deferred to the event loop, so the dialog can still be read in the handler
    // for accepted.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
        [this, dialog] { applyHost(dialog->editedIndex(), dialog->host()); });
    dialog->open();
}

void VMPreferences::applyHost(int index, const RemoteHost &host)
{
    // The list may have been read again while the dialog was open.
    if (index >= m_hosts.size()
        || !HostListEditing::check(HostListEditing::fieldsOf(host), m_hosts, index)
                .problem.isEmpty())
        return;
    if (index < 0) {
        // The old size is the new host's row: with two hosts the third lands in row 2 and is
        // selected.
        storeHosts(m_hosts + RemoteHosts { host }, int(m_hosts.size()));
        return;
    }
    const RemoteHost old = m_hosts.at(index);
    if (old == host)
        return;
    // Machine options are stored under names that depend on the host's key, so they move before
    // storeHosts() announces the change. The machines known under the old key are forgotten, and
    // the host shows as not reached until setHostMachines() is called for the new key.
    if (old.key() != host.key()) {
        // A corrected destination or port keeps its machines' options.
        const QVariantMap options = m_store.allMachineOptions();
        const QVariantMap moved = HostListEditing::optionsMoved(options, old.key(), host.key());
        if (moved != options)
            m_store.setAllMachineOptions(moved);
        m_hostMachines.remove(old.key());
    }
    storeHosts(HostListEditing::replacedAt(m_hosts, index, host), index);
}

void VMPreferences::removeHost()
{
    // The shortened list and the next row to select are both worked out from m_hosts as it was
    // before the removal, since storeHosts() replaces it only after its arguments are evaluated.
    const int row = selectedHostRow();
    if (row < 0)
        return;
    // The machines' options stay: the host may come back.
    storeHosts(HostListEditing::removedAt(m_hosts, row),
        HostListEditing::rowAfterRemoval(row, int(m_hosts.size())));
}

void VMPreferences::hostUp()
{
    // The move is tried on a copy, so a refused one, such as at the top of the list, leaves
    // m_hosts, the store and the listeners untouched.
    RemoteHosts hosts = m_hosts;
    int row = selectedHostRow();
    if (HostListEditing::moveUp(hosts, row))
        storeHosts(hosts, row);
}

void VMPreferences::hostDown()
{
    RemoteHosts hosts = m_hosts;
    int row = selectedHostRow();
    if (HostListEditing::moveDown(hosts, row))
        storeHosts(hosts, row);
}

void VMPreferences::setHostMachines(const QString &hostKey, const HostMachines &machines)
{
    HostMachines known;
    for (const auto &machine : machines) {
        if (!machine.second.isEmpty())
            known.append(machine);
    }
    // Inserted even when no machine is left after dropping those without an identifier: an empty
    // entry means the host answered with none, while a missing entry means it has not been
    // reached.
    m_hostMachines.insert(hostKey, known);
    const int row = selectedHostRow();
    // Only the selected host's machines are on display, so news of another host is kept until that
    // host is selected.
    if (row >= 0 && m_hosts.at(row).key() == hostKey)
        showHostMachines();
}

void VMPreferences::showHostMachines()
{
    QTableWidget *table = m_ui->hostMachineTable;
    const int row = selectedHostRow();
    QString note;
    // setItem() sends itemChanged, and without this flag hostMachineChanged() would take the
    // filling for user clicks and write each box's state to the store.
    m_fillingHostMachines = true;
    table->setRowCount(0);
    if (row < 0) {
        note = tr("Select a host to see its machines.");
    } else {
        const RemoteHost &host = m_hosts.at(row);
        const auto found = m_hostMachines.constFind(host.key());
        if (found == m_hostMachines.cend()) {
            note = tr("Not reached yet");
        } else if (found->isEmpty()) {
            note = tr("No machines on this host");
        } else {
            table->setRowCount(int(found->size()));
            for (int i = 0; i < found->size(); ++i) {
                const QString &uuid = found->at(i).second;
                table->setItem(i, 0, textItem(found->at(i).first, uuid));
                auto *box = new QTableWidgetItem;
                box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                // The item carries its own machine and host, so the handler need not rely on the
                // row number or on the host selection staying the same.
                box->setData(UuidRole, uuid);
                box->setData(HostKeyRole, host.key());
                box->setData(Qt::AccessibleTextRole, tr("Remote desktop"));
                const bool on = m_store.machineBool(
                    HostListEditing::remoteDesktopKey(host, uuid), SettingsKeys::RemoteDesktop);
                box->setCheckState(on ? Qt::Checked : Qt::Unchecked);
                table->setItem(i, 1, box);
            }
        }
    }
    m_fillingHostMachines = false;
    table->setEnabled(note.isEmpty());
    m_ui->hostMachinesNote->setText(note);
    m_ui->hostMachinesNote->setVisible(!note.isEmpty());
}

void VMPreferences::hostMachineChanged(QTableWidgetItem *item)
{
    if (m_fillingHostMachines || item->column() != 1)
        return;
    const QString hostKey = item->data(HostKeyRole).toString();
    const QString uuid = item->data(UuidRole).toString();
    const int row = selectedHostRow();
    // The box must belong to the host selected now. The key for the store is built from that host,
    // so a mismatch would save the option under the wrong one.
    if (row < 0 || m_hosts.at(row).key() != hostKey || uuid.isEmpty())
        return;
    const QString key = HostListEditing::remoteDesktopKey(m_hosts.at(row), uuid);
    m_store.setMachineOption(key, SettingsKeys::RemoteDesktop, item->checkState() == Qt::Checked);
    // Named as this computer's machines are, for a reader of the file.
    const HostMachines &machines = m_hostMachines.value(hostKey);
    // The name is written only if the known list still has this machine at the same row; otherwise
    // the option is saved without touching the name.
    if (item->row() < machines.size() && machines.at(item->row()).second == uuid)
        m_store.setMachineOption(key, SettingsKeys::MachineName, machines.at(item->row()).first);
}
