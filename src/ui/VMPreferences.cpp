#include "VMPreferences.h"

#include "AboutText.h"
#include "AlternateClick.h"
#include "IconHelpers.h"
#include "MachineOptionToggles.h"
#include "MachineTableModel.h"
#include "Options.h"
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

VMPreferences::~VMPreferences() = default;

void VMPreferences::init()
{
    m_vmOptions
        = { SettingsKeys::StartAtLaunch, SettingsKeys::Headless, SettingsKeys::RemoteDesktop };
    m_ui = std::make_unique<Ui::Preferences>();
    m_window = std::make_unique<VMWindow>();
    m_ui->setupUi(m_window.get());
    m_model = new MachineTableModel(m_store, this);
    m_ui->prefTableView->setModel(m_model);
    m_ui->prefTableView->horizontalHeader()->resizeSection(0, 220);
    connectControls();
    awakeFromNib();
}

void VMPreferences::connectControls()
{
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
    const QStyle *style = m_window->style();
    ui.prefMachineUp->setIcon(style->standardIcon(QStyle::SP_ArrowUp));
    ui.prefMachineDown->setIcon(style->standardIcon(QStyle::SP_ArrowDown));
}

void VMPreferences::awakeFromNib()
{
    VMTableView *table = m_ui->prefTableView;
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->setDropIndicatorShown(true);

    // Above ordinary windows, as a panel would be.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    QFile credits(QStringLiteral(":/Credits.html"));
    const QString creditsHtml
        = credits.open(QIODevice::ReadOnly) ? QString::fromUtf8(credits.read(1 << 20)) : QString();
    m_ui->aboutField->setHtml(AboutText::html(creditsHtml));
    QIcon appIcon = QApplication::windowIcon();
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
    m_contextMenu->addActions(m_optionActions);
    m_contextMenu->addSeparator();
    m_hideAction
        = m_contextMenu->addAction(tr("Hide from Menu"), this, &VMPreferences::prefDisable);

    const int tab = Options::LastTab.read(m_store);
    if (tab >= 0 && tab < m_ui->prefTabView->count())
        m_ui->prefTabView->setCurrentIndex(tab);
    // The boxes show what the menu goes by, defaults included.
    m_ui->showRunningMachines->setChecked(Options::ShowRunningMachines.read(m_store));
    m_ui->showStopDialog->setChecked(Options::ShowStopDialog.read(m_store));
    showStopDialog();

    // Said in the window, not only in a tooltip: a greyed-out box alone
    // looks broken.
    m_ui->loginHelperNote->setVisible(!m_startAtLogin);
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
    update();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void VMPreferences::updateWithMachines(const MachineRecords &machines)
{
    m_model->setMachines(machines);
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
    Options::LastTab.write(m_store, m_ui->prefTabView->currentIndex());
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
    for (const QModelIndex &index : selected)
        state.selection.insert(index.row());
    return state;
}

void VMPreferences::applyOrderingState(const OrderingState &state)
{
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
    MachineOptionToggles::changeSetting(m_store, selectedMachines(), key, [this] {
        m_model->reload();
        emit rebuildRequested();
    });
    showHideButtonLabel();
}

void VMPreferences::moveRowAtIndex(int from, int to)
{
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
    MachineOrdering::acceptDrop(state, rows, p, [this, &state](int from, int to) {
        moveRowAtIndex(from, to);
        state = orderingState();
    });
}

void VMPreferences::prefMachineUp()
{
    OrderingState state = orderingState();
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
    m_loginLane->start([this, work, done] {
        const auto result = work();
        QMetaObject::invokeMethod(
            this,
            [this, done, result] {
                done(result);
                if (--m_loginRuns == 0)
                    m_ui->prefStartAtLogin->setEnabled(true);
            },
            Qt::QueuedConnection);
    });
}

void VMPreferences::showLoginState(bool enabled)
{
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
            const bool changed = login->setStartAtLogin(path, enabled);
            return std::make_pair(changed, login->shouldStartOstrelAtLogin());
        },
        [this, enabled](const std::pair<bool, bool> &answer) {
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
