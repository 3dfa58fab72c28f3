#include "VMAppController.h"

#include "AfterMenuPaint.h"
#include "BundleImages.h"
#include "DisplayText.h"
#include "HostSubmenu.h"
#include "IconHelpers.h"
#include "InstallHint.h"
#include "LocalMachineSource.h"
#include "MachineCommands.h"
#include "MachineListRebuild.h"
#include "MachineNames.h"
#include "MenuIconPainter.h"
#include "MenuLookWatcher.h"
#include "ModalInFront.h"
#include "Options.h"
#include "RemoteHostSource.h"
#include "RunningMachines.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "StopDialog.h"
#include "ToolQueue.h"
#include "ToolRunner.h"
#include "UserPrompts.h"
#include "VMMenuItem.h"
#include "VMPreferences.h"
#include "VirtualBoxSettings.h"

#include <QActionEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace {

qreal screenRatio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

// Tells the controller when the pointer leaves every entry, which QMenu's
// hovered() signal never reports.
class HighlightTracker : public QObject
{
public:
    HighlightTracker(QMenu *menu, std::function<void(QAction *)> changed)
        : QObject(menu)
        , m_menu(menu)
        , m_changed(std::move(changed))
    {
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_menu)
            return false;
        if (event->type() == QEvent::Leave) {
            m_changed(nullptr);
        } else if (event->type() == QEvent::MouseMove && !m_checkPending) {
            // The filter sees the move before QMenu does: look at its
            // active entry once it has handled it.
            m_checkPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_checkPending = false;
                    if (!m_menu->activeAction())
                        m_changed(nullptr);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QMenu *m_menu;
    std::function<void(QAction *)> m_changed;
    bool m_checkPending = false;
};

// An open menu lays out all its entries again for every entry inserted or
// changed: a thousand new entries cost a million entry layouts. While a
// batch lasts, the open menu's own handling of these events sees it hidden,
// and it is laid out once at the end. A menu shown by the desktop (a
// platform menu) never lays itself out and is left alone.
class MenuLayoutBatch
{
public:
    explicit MenuLayoutBatch(QMenu *menu)
        : m_menu(menu)
        , m_open(menu->isVisible() && !menu->platformMenu())
    {
        if (m_open)
            m_menu->setAttribute(Qt::WA_WState_Visible, false);
    }
    ~MenuLayoutBatch()
    {
        if (!m_open)
            return;
        m_menu->setAttribute(Qt::WA_WState_Visible, true);
        const QList<QAction *> actions = m_menu->actions();
        if (actions.isEmpty())
            return;
        QActionEvent changed(QEvent::ActionChanged, actions.constFirst());
        QCoreApplication::sendEvent(m_menu, &changed);
    }
    MenuLayoutBatch(const MenuLayoutBatch &) = delete;
    MenuLayoutBatch &operator=(const MenuLayoutBatch &) = delete;

private:
    QMenu *m_menu;
    bool m_open;
};

} // namespace

VMAppController::VMAppController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Nothing here waits for VirtualBox: the running list, the settings
    // file's date and the first rebuild follow setup() in the background.
    m_starting = true;
    m_settingsPath = m_services.settingsPath;
    m_local = std::make_unique<LocalMachineSource>(*m_services.runner);
    m_tools = std::make_unique<ToolQueue>(
        *m_services.runner, *m_services.processLauncher, m_services.processList);
    connect(m_tools.get(), &ToolQueue::idle, this, [this] {
        if (!isBusy())
            emit idle();
    });
    m_listOverdue = new QTimer(this);
    m_listOverdue->setSingleShot(true);
    m_listOverdue->setInterval(m_services.answerBoundMs);
    connect(m_listOverdue, &QTimer::timeout, this, [this] {
        if (!m_listInFlight)
            return;
        m_notAnswering = true;
        showStatusLines();
    });
    createStatusItem();
    buildMenu();
}

VMAppController::~VMAppController()
{
    // However the application ends (Quit, a fatal alert, the session),
    // nothing waits for a hung VirtualBox on the way out.
    if (m_services.abandonToolRuns)
        m_services.abandonToolRuns();
    // First: waits for the workers, while everything they may reach is alive.
    m_tools.reset();
    // The dialog's stop may run on a host's tool: joined while the host lives.
    m_shutWindow.reset();
    m_hostMenus.clear();
    m_hostSources.clear();
    m_retiredSources.clear();
}

bool VMAppController::isBusy() const
{
    const auto busy
        = [](const std::unique_ptr<RemoteHostSource> &source) { return source->isBusy(); };
    return m_tools->isBusy() || m_rebuilding || m_dialogPending
        || (m_shutWindow && m_shutWindow->isStopping())
        || std::any_of(m_hostSources.cbegin(), m_hostSources.cend(), busy)
        || std::any_of(m_retiredSources.cbegin(), m_retiredSources.cend(), busy);
}

void VMAppController::whenIdle(const std::function<void()> &action)
{
    if (!isBusy()) {
        action();
        return;
    }
    // A worker may be waiting for an alert on this thread: act once it is done.
    auto *connection = new QMetaObject::Connection;
    *connection = connect(this, &VMAppController::idle, this, [connection, action] {
        disconnect(*connection);
        delete connection;
        action();
    });
}

void VMAppController::createStatusItem()
{
    m_statusItem = new QSystemTrayIcon(this);
    // Qt picks the kind of tray as the icon is made, and keeps it.
    m_hostDrawsMenu = m_services.hostDrawsMenu && m_services.hostDrawsMenu();
    const BundleImages images(m_services.imageFolder);
    const std::int32_t os = m_services.osVersion;
    // Drawn for the common ratios and the screen's own, so every tray
    // shows pixels drawn for it.
    QList<qreal> ratios { 1.0, 1.5, 2.0 };
    if (!ratios.contains(screenRatio()))
        ratios.append(screenRatio());
    if (images.find(QStringLiteral("SMIcon"))) {
        QList<QImage> normal, alternate;
        const auto disabled = images.find(QStringLiteral("SMIcon-disabled"));
        for (qreal ratio : ratios) {
            const auto source = images.find(QStringLiteral("SMIcon"), ratio);
            normal << MenuIconPainter::menuImage(*source, false, true, os, ratio);
            if (disabled) {
                const auto found = images.find(QStringLiteral("SMIcon-disabled"), ratio);
                // The 2x file serves 1.5x too: scaled to the ratio's own size.
                const QSize pixels = (found->pointSize * ratio).toSize();
                QImage image = found->image.size() == pixels
                    ? found->image
                    : found->image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                image.setDevicePixelRatio(ratio);
                alternate << image;
            } else {
                alternate << MenuIconPainter::menuImage(*source, true, true, os, ratio);
            }
        }
        m_statusImage = MenuIconPainter::toIcon(normal);
        m_statusAlternateImage = MenuIconPainter::toIcon(alternate);
    } else {
        // A tray cannot show bare text: draw the title instead.
        m_statusImage = MenuIconPainter::textIcon(QStringLiteral("VB"));
    }
    m_statusItem->setIcon(m_statusImage);
    m_statusItem->setToolTip(QCoreApplication::translate("VMAppController", "VirtualBox machines"));
}

StopDialog *VMAppController::stopDialog()
{
    // Its form is a large share of the start-up: built when first needed.
    if (m_shutWindow)
        return m_shutWindow.get();
    m_shutWindow = std::make_unique<StopDialog>(*m_services.store, *m_services.runner);
    m_shutWindow->setPrompts(m_services.prompts);
    // A completed stop closes the dialog; other windows, Preferences among
    // them, stay where the user left them.
    connect(m_shutWindow.get(), &StopDialog::shutdownSignalSent, this,
        [this](const QString &uuid, bool resumed) {
            // A paused guest that ignores the button is now running: tell it.
            if (!resumed)
                return;
            MachineSource *source = m_shutWindow->currentSource();
            QTimer::singleShot(m_services.guestReactionMs, this, [this, source, uuid] {
                if (source == m_local.get())
                    checkGuestReacted(uuid);
                for (const std::unique_ptr<RemoteHostSource> &host : m_hostSources) {
                    if (host.get() == source)
                        checkGuestReacted(host.get(), uuid);
                }
            });
        });
    // Machines are busy by where their options live: this computer's by
    // UUID, a host's by host and UUID.
    connect(m_shutWindow.get(), &StopDialog::stopStarted, this, [this](const QString &uuid) {
        setBusy(m_shutWindow->currentSource()->optionsKey(uuid), Busy::Stopping);
    });
    connect(m_shutWindow.get(), &StopDialog::stopFinished, this, [this](const QString &uuid) {
        MachineSource *source = m_shutWindow->currentSource();
        setBusy(source->optionsKey(uuid), std::nullopt);
        for (const std::unique_ptr<RemoteHostSource> &host : m_hostSources) {
            if (host.get() == source)
                host->refresh();
        }
        if (!isBusy())
            emit idle();
    });
    return m_shutWindow.get();
}

VMMenuItem *VMAppController::menuItemWithTitle(const QString &title)
{
    return new VMMenuItem(title, m_statusMenu.get());
}

void VMAppController::buildMenu()
{
    m_statusMenu
        = std::make_unique<QMenu>(QCoreApplication::translate("VMAppController", "Status Menu"));
    m_statusMenu->setToolTipsVisible(true);
    // Its window is made anew at each opening (closing destroys it) and
    // would carry the application's icon in every size to the X server
    // first, though a popup shows none. The window object is made now, no
    // native window yet, so that the first one is made with the small icon.
    m_statusMenu->setAttribute(Qt::WA_NativeWindow);
    m_statusMenu->setWindowIcon(ApplicationIcon::smallIcon());
    connect(m_statusMenu.get(), &QMenu::aboutToShow, this, [this] {
        // The fresh state is asked for once the menu is on its way to the
        // screen: a tool process started beside the showing competes with
        // it for the processor.
        menuWillHighlightItem(nullptr);
        QTimer::singleShot(0, this, &VMAppController::refreshState);
        if (!m_statusAlternateImage.isNull())
            m_statusItem->setIcon(m_statusAlternateImage);
    });
    connect(m_statusMenu.get(), &QMenu::aboutToHide, this,
        [this] { m_statusItem->setIcon(m_statusImage); });
    connect(m_statusMenu.get(), &QMenu::hovered, this, &VMAppController::menuWillHighlightItem);
    // One connection serves every machine entry: a thousand lambdas cost
    // a quarter of a megabyte. The other entries are not machines and are
    // ignored by startMachine.
    connect(m_statusMenu.get(), &QMenu::triggered, this, [this](QAction *action) {
        auto *item = qobject_cast<VMMenuItem *>(action);
        if (!item || !m_vmMenuItems.contains(item))
            return;
        // The modifier of the event that chose the entry, taken now: the
        // decision waits for the fresh running list. A host's click carries
        // none, and Qt's last known one belongs to some other event.
        const bool alternate
            = !m_hostDrawsMenu && m_services.alternateClickHeld && m_services.alternateClickHeld();
        startMachine(item, alternate);
    });
    new HighlightTracker(
        m_statusMenu.get(), [this](QAction *item) { menuWillHighlightItem(item); });
    // The icons are drawn for the screen's ratio and the menu's palette.
    connect(new MenuLookWatcher(m_statusMenu.get()), &MenuLookWatcher::changed, this, [this] {
        m_machineIcons.clear();
        // The entries' icons are re-set only on change: mark them all changed.
        for (VMMenuItem *item : std::as_const(m_vmMenuItems))
            item->setData(QVariant());
        update();
    });

    // Below the machines, above the fixed entries: what the menu cannot
    // show yet, or why it may be out of date.
    m_machinesLine = m_statusMenu->addAction(tr("Reading the machines\u2026"));
    m_machinesLine->setEnabled(false);
    m_answerLine = m_statusMenu->addAction(tr("VirtualBox is not answering"));
    m_answerLine->setEnabled(false);
    m_answerLine->setVisible(false);

    // In the menu only while the user goes on without VirtualBox.
    m_missingLine = new QAction(tr("VirtualBox not found"), m_statusMenu.get());
    m_missingLine->setEnabled(false);
    m_locateEntry = new QAction(tr("Locate VirtualBox\u2026"), m_statusMenu.get());
    connect(m_locateEntry, &QAction::triggered, this, &VMAppController::locateVirtualBox);
    // Other hosts' submenus come here, after this computer's machines.
    m_hostsEnd = m_statusMenu->addSeparator();
    VMMenuItem *launch = menuItemWithTitle(tr("Launch VirtualBox"));
    connect(launch, &QAction::triggered, this, &VMAppController::launchVB);
    m_statusMenu->addAction(launch);
    m_statusMenu->addSeparator();
    VMMenuItem *preferences = menuItemWithTitle(tr("Preferences\u2026"));
    connect(preferences, &QAction::triggered, this, &VMAppController::showPreferences);
    m_statusMenu->addAction(preferences);
    VMMenuItem *quit = menuItemWithTitle(tr("Quit"));
    connect(quit, &QAction::triggered, this, &VMAppController::quit);
    m_statusMenu->addAction(quit);
}

void VMAppController::setup()
{
    if (std::exchange(m_setUp, true))
        return;
    m_statusItem->setContextMenu(m_statusMenu.get());
    // A tray item with a menu opens it on any click, not just the right one.
    connect(m_statusItem, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            // Not over a dialog that waits for an answer: that comes first.
            if (ModalInFront::raiseActiveModal())
                return;
            if (reason == QSystemTrayIcon::Trigger && !m_statusMenu->isVisible())
                m_statusMenu->popup(QCursor::pos());
        });
    m_statusItem->show();

    // The entries come from the files at once, their states unknown; the
    // running list is fetched beside them whatever the running check says.
    // Its answer updates the entries in place and starts the machines
    // marked to start at launch.
    update();
    refreshState();
    updateHosts();
}

bool VMAppController::showsVirtualBoxMissing() const
{
    return m_statusMenu->actions().contains(m_missingLine);
}

void VMAppController::showVirtualBoxMissing()
{
    const bool missing = m_services.virtualBoxMissing && m_services.virtualBoxMissing();
    m_virtualBoxWasMissing = m_virtualBoxWasMissing || missing;
    if (showsVirtualBoxMissing() == missing)
        return;
    if (missing) {
        // Below the machines, above the fixed entries.
        m_statusMenu->insertActions(
            m_statusMenu->actions().value(m_vmMenuItems.size()), { m_missingLine, m_locateEntry });
    } else {
        m_statusMenu->removeAction(m_missingLine);
        m_statusMenu->removeAction(m_locateEntry);
    }
    showStatusLines();
}

void VMAppController::locateVirtualBox()
{
    if (!m_services.locateVirtualBox || !m_services.locateVirtualBox())
        return;
    showVirtualBoxMissing();
    // The running list and the files again, with the tool now at hand.
    refreshState();
    update();
}

QImage VMAppController::machineIcon(const QString &name, bool highlighted)
{
    // By ratio too: a screen added or scaled later needs its own drawing.
    const qreal ratio = screenRatio();
    const QString key = name + QLatin1Char('@') + QString::number(ratio)
        + (highlighted ? QStringLiteral("/h") : QString());
    auto cached = m_machineIcons.constFind(key);
    if (cached != m_machineIcons.constEnd())
        return *cached;
    const BundleImages images(m_services.imageFolder);
    const auto source = images.find(name, ratio);
    const QColor shadow = MenuIconPainter::shadowColor(
        m_statusMenu ? m_statusMenu->palette() : QGuiApplication::palette());
    const QImage icon = MenuIconPainter::menuImage(
        source.value_or(IconSource {}), highlighted, false, m_services.osVersion, ratio, shadow);
    m_machineIcons.insert(key, icon);
    return icon;
}

MachineEntryLook VMAppController::lookOf(const MachineRecord &record) const
{
    const auto found = m_registered.constFind(record.uuid());
    return MachineEntryLook::describe(
        found != m_registered.constEnd() ? *found : RegisteredMachine { record }, m_runningMachines,
        m_stateKnown);
}

VMMenuItem *VMAppController::machineEntry(const MachineRecord &record)
{
    // Chosen through the menu's one connection (see setup).
    return menuItemWithTitle(record.name());
}

void VMAppController::showEntryState(VMMenuItem *item, const MachineRecord &record)
{
    const MachineEntryLook look = lookOf(record);
    if (item->machineName() != look.title)
        item->setTitle(look.title);
    // Icons are set only on change: every change re-lays out an open menu.
    const QVariant shown = item->data();
    if (!shown.isValid() || shown.toString() != look.iconName) {
        item->setIcon(machineIcon(look.iconName, false));
        item->setAlternateIcon(machineIcon(look.iconName, true));
        item->setData(look.iconName);
    }
    // The state must not be told by the icon alone. Tooltips guess at rich
    // text, so the name is escaped inside an explicit rich-text one.
    const auto busy = m_busy.constFind(record.uuid());
    QString toolTip = look.toolTip;
    QString statusTip = look.statusTip;
    const QString name = DisplayText::shown(record.name(), DisplayText::Use::Name);
    if (busy != m_busy.constEnd() && *busy == Busy::Starting)
        toolTip = statusTip = tr("%1 (starting\u2026)").arg(name);
    else if (busy != m_busy.constEnd() && *busy == Busy::Stopping)
        toolTip = statusTip = tr("%1 (stopping\u2026)").arg(name);
    else if (m_checking.contains(record.uuid()))
        toolTip = statusTip = tr("%1 (checking\u2026)").arg(name);
    // Controls in a name show as marks there too (see VMMenuItem).
    statusTip = DisplayText::visible(statusTip);
    const QString richToolTip
        = QStringLiteral("<qt>%1</qt>").arg(DisplayText::visible(toolTip).toHtmlEscaped());
    if (item->statusTip() != statusTip || item->toolTip() != richToolTip) {
        item->setToolTip(richToolTip);
        item->setStatusTip(statusTip);
    }
    if (item->whatsThis() != look.accessibleDescription)
        item->setWhatsThis(look.accessibleDescription);
    // Inaccessible machines cannot be chosen, nor one whose start or stop is
    // under way.
    item->setEnabled(look.enabled && busy == m_busy.constEnd());
    showChoices(item, record, look);
}

void VMAppController::showChoices(
    VMMenuItem *item, const MachineRecord &record, const MachineEntryLook &look)
{
    QList<StopAction> choices;
    if (m_hostDrawsMenu && MachineEntryLook::isOn(look.state)) {
        const SettingsStore &store = *m_services.store;
        choices = StopDecision::hostMenuChoices(
            Options::ShowStopDialog.read(store), StopDecision::isWindowless(store, record.uuid()));
    }
    QMenu *submenu = item->menu();
    if (choices.size() < 2) {
        // One way only: the entry itself does it, as a stopped one starts.
        if (submenu) {
            item->setMenu(nullptr);
            submenu->deleteLater();
            renewHostEntry(item);
        }
        return;
    }
    QList<int> wanted, shown;
    for (StopAction choice : std::as_const(choices))
        wanted.append(int(choice));
    if (submenu) {
        const QList<QAction *> actions = submenu->actions();
        for (const QAction *action : actions)
            shown.append(action->data().toInt());
        if (shown == wanted)
            return;
        submenu->clear();
    } else {
        submenu = new QMenu(m_statusMenu.get());
        item->setMenu(submenu);
        renewHostEntry(item);
    }
    for (StopAction choice : std::as_const(choices)) {
        QAction *action = submenu->addAction(
            choice == StopAction::SwitchToMachine ? tr("Show") : tr("Stop\u2026"));
        action->setData(int(choice));
        connect(action, &QAction::triggered, this,
            [this, item, choice] { startMachine(item, false, choice); });
    }
}

void VMAppController::renewHostEntry(VMMenuItem *item)
{
    // Plasma keeps an entry's submenu once it has shown one, empty after
    // it went: an entry that gains or loses its submenu goes out anew,
    // under a new id, in the same place.
    const QList<QAction *> actions = m_statusMenu->actions();
    const qsizetype at = actions.indexOf(item);
    if (at < 0)
        return;
    QAction *before = actions.value(at + 1);
    m_statusMenu->removeAction(item);
    m_statusMenu->insertAction(before, item);
}

void VMAppController::showRunningCount()
{
    QList<MachineEntryLook::State> states;
    states.reserve(m_virtualMachines.size());
    for (const MachineRecord &record : std::as_const(m_virtualMachines))
        states.append(lookOf(record).state);
    const QString count = m_stateKnown ? MachineEntryLook::runningCount(states) : QString();
    const QString toolTip = count.isEmpty()
        ? QCoreApplication::translate("VMAppController", "VirtualBox machines")
        : count;
    if (m_statusItem->toolTip() != toolTip)
        m_statusItem->setToolTip(toolTip);
}

void VMAppController::showEntryState(const QString &uuid)
{
    for (qsizetype i = 0; i < m_vmMenuItems.size() && i < m_virtualMachines.size(); ++i) {
        if (m_virtualMachines.at(i).uuid() == uuid)
            showEntryState(m_vmMenuItems.at(i), m_virtualMachines.at(i));
    }
}

void VMAppController::setBusy(const QString &uuid, std::optional<Busy> busy)
{
    if (busy)
        m_busy.insert(uuid, *busy);
    else
        m_busy.remove(uuid);
    showEntryState(uuid);
    for (const std::unique_ptr<RemoteHostSource> &source : m_hostSources)
        showHostState(source.get());
}

void VMAppController::update()
{
    readRegistry(false);
}

void VMAppController::readRegistry(bool onlyIfChanged)
{
    if (m_terminated)
        return;
    // One read at a time; a request meanwhile reads once more afterwards,
    // so the entries end up as the latest files and settings say.
    if (m_rebuilding) {
        m_rebuildPending = true;
        m_pendingOnlyIfChanged = m_pendingOnlyIfChanged && onlyIfChanged;
        return;
    }
    m_rebuilding = true;
    const QString path = m_settingsPath;
    m_tools->inBackground<VirtualBoxSettings::Registry>(
        [path] { return VirtualBoxSettings::readRegistry(path); },
        [this, onlyIfChanged](const VirtualBoxSettings::Registry &registry) {
            // Files as the entries show them: nothing to rebuild.
            const bool same = onlyIfChanged && !registry.settingsFileFailed && m_appliedMachines
                && *m_appliedMachines == registry.machines;
            if (!same)
                applyRegistry(registry);
            m_rebuilding = false;
            if (std::exchange(m_rebuildPending, false) && !m_terminated) {
                readRegistry(std::exchange(m_pendingOnlyIfChanged, true));
                return;
            }
            // Once the registry read here is freed as well.
            if (!same && m_services.releaseFreedMemory)
                QTimer::singleShot(0, this, m_services.releaseFreedMemory);
            if (!isBusy())
                emit idle();
        });
}

void VMAppController::applyRegistry(const VirtualBoxSettings::Registry &registry)
{
    emit machineFilesRead(registry.machineFiles);
    showVirtualBoxMissing();
    // No settings file yet. Until VirtualBox's tool was looked for, the
    // lookup decides (its answer reads the files again); without VirtualBox
    // (or just after it came) it is no reason to end: no machines, and the
    // menu fills once the file appears.
    if (registry.settingsFileFailed && registry.error && !registry.error->missingPath.isEmpty()
        && (m_virtualBoxWasMissing || !m_stateKnown)) {
        m_settingsRetry.onSuccess();
        if (m_virtualBoxWasMissing)
            m_registryRead = true;
        placeEntries({});
        showStatusLines();
        emit menuRebuilt();
        return;
    }
    if (registry.settingsFileFailed) {
        // Maybe caught while VirtualBox renames a new file onto it: the
        // entries stay as they are until a read a moment later decides.
        switch (m_settingsRetry.onFailure()) {
        case SettingsFileRetry::Step::RetryLater:
            QTimer::singleShot(SettingsFileRetry::DelayMs, this, [this] {
                m_settingsRetry.onRetryDue();
                update();
            });
            return;
        case SettingsFileRetry::Step::Wait:
            return;
        case SettingsFileRetry::Step::Fatal:
            break;
        }
        placeEntries({});
        m_virtualMachines.clear();
        fail(*registry.error);
        return;
    }
    m_settingsRetry.onSuccess();
    m_appliedMachines = registry.machines;

    // Machines start at launch once per run, in menu order, one after
    // another in the background, once VirtualBox has said which run: a
    // machine that runs already is left alone.
    const bool starting = m_stateKnown && std::exchange(m_starting, false);
    std::function<void(const QString &)> startAtLaunch;
    if (starting)
        startAtLaunch = [this](const QString &uuid) {
            if (!mayRun(uuid))
                startVM(uuid);
        };
    const MachineListRebuild::Result result
        = m_listRebuild.rerun(*m_services.store, registry.machines, startAtLaunch);
    m_registered = result.machines;

    m_menuRunningMachines = m_runningMachines;
    m_registryRead = true;
    placeEntries(result.shown);
    showStatusLines();

    if (result.orderChanged)
        m_services.store->setMachineOrder(result.newOrder);
    if (m_preferences) {
        QHash<QString, MachineEntryLook> looks;
        for (const MachineRecord &record : result.newOrder)
            looks.insert(record.uuid(), lookOf(record));
        m_preferences->setMachineLooks(looks);
        m_preferences->updateWithMachines(result.newOrder);
    }
    emit menuRebuilt();
}

void VMAppController::placeEntries(const MachineRecords &shown)
{
    QAction *const active = m_statusMenu->activeAction();
    const QRect openedAt = m_statusMenu->isVisible() ? m_statusMenu->geometry() : QRect();
    // Entries are kept by machine, so an open menu keeps its place and a
    // large menu is not torn down and rebuilt.
    QHash<QString, QList<VMMenuItem *>> old;
    for (qsizetype i = 0; i < m_vmMenuItems.size() && i < m_virtualMachines.size(); ++i)
        old[m_virtualMachines.at(i).uuid()].append(m_vmMenuItems.at(i));
    std::optional<MenuLayoutBatch> batch(std::in_place, m_statusMenu.get());

    QList<VMMenuItem *> items;
    items.reserve(shown.size());
    for (const MachineRecord &record : shown) {
        QList<VMMenuItem *> &same = old[record.uuid()];
        VMMenuItem *item = same.isEmpty() ? machineEntry(record) : same.takeFirst();
        showEntryState(item, record);
        items.append(item);
    }
    for (const QList<VMMenuItem *> &gone : std::as_const(old)) {
        for (VMMenuItem *item : gone) {
            m_statusMenu->removeAction(item);
            // A queued trigger of it may still be on its way.
            item->deleteLater();
        }
    }

    // Move or insert only what is out of place.
    QList<QAction *> actions = m_statusMenu->actions();
    const QSet<QAction *> present(actions.cbegin(), actions.cend());
    for (qsizetype i = 0; i < items.size();) {
        if (actions.value(i) == items.at(i)) {
            ++i;
            continue;
        }
        if (!present.contains(items.at(i))) {
            qsizetype end = i;
            while (end < items.size() && !present.contains(items.at(end)))
                ++end;
            const QList<QAction *> run(items.cbegin() + i, items.cbegin() + end);
            m_statusMenu->insertActions(actions.value(i), run);
            for (qsizetype k = i; k < end; ++k)
                actions.insert(k, items.at(k));
            i = end;
            continue;
        }
        m_statusMenu->insertAction(actions.value(i), items.at(i));
        actions.removeOne(items.at(i));
        actions.insert(i, items.at(i));
        ++i;
    }
    m_vmMenuItems = items;
    m_virtualMachines = shown;

    // Normal icons, but for the highlighted entry, set within the batch.
    QAction *stillActive = actions.contains(active) ? active : nullptr;
    menuWillHighlightItem(openedAt.isValid() ? stillActive : nullptr);
    // Laid out once, before the pointer's entry is found in the layout.
    batch.reset();
    keepOnScreen(openedAt);
    showRunningCount();
    followPointer(stillActive);
}

void VMAppController::followPointer(QAction *keyboardEntry)
{
    // Normal icons, except for the highlighted entry of an open menu.
    if (!m_statusMenu->isVisible()) {
        menuWillHighlightItem(nullptr);
        return;
    }
    // Entries moved under a resting pointer: the entry under it is the one
    // highlighted, as a click there chooses it. With the pointer outside,
    // the keyboard's entry stays, wherever it moved.
    QAction *highlighted = keyboardEntry;
    // Lays the entries out now: actionAt() reads the last layout.
    if (!m_statusMenu->actions().isEmpty())
        m_statusMenu->actionGeometry(m_statusMenu->actions().constFirst());
    const QPoint pointer = m_statusMenu->mapFromGlobal(QCursor::pos());
    if (m_statusMenu->rect().contains(pointer)) {
        highlighted = m_statusMenu->actionAt(pointer);
        if (highlighted && highlighted->isSeparator())
            highlighted = nullptr;
    }
    if (m_statusMenu->activeAction() != highlighted) {
        // The tooltip named the entry that was there.
        QToolTip::hideText();
        m_statusMenu->setActiveAction(highlighted);
    }
    menuWillHighlightItem(highlighted);
}

void VMAppController::keepOnScreen(const QRect &openedAt)
{
    // An open menu grows right and down when entries arrive; near a tray at
    // the screen's edge it would then run off the screen.
    if (!openedAt.isValid() || !m_statusMenu->isVisible() || !m_statusMenu->screen())
        return;
    const QRect area = m_statusMenu->screen()->availableGeometry();
    // A long menu scrolls, as QMenu's own showing has it: its full size
    // would be a window, and a window buffer, a hundred screens tall.
    m_statusMenu->resize(m_statusMenu->sizeHint().boundedTo(area.size()));
    QRect shown(openedAt.topLeft(), m_statusMenu->size());
    if (shown.bottom() > area.bottom())
        shown.moveBottom(std::min(openedAt.bottom(), area.bottom()));
    if (shown.top() < area.top())
        shown.moveTop(area.top());
    if (shown.right() > area.right())
        shown.moveRight(area.right());
    if (shown.left() < area.left())
        shown.moveLeft(area.left());
    if (shown.topLeft() != m_statusMenu->pos())
        m_statusMenu->move(shown.topLeft());
}

void VMAppController::fail(const LoadError &error)
{
    UserPrompts::Alert alert;
    alert.message = tr("Failed to open VirtualBox settings file");
    alert.informative = error.description;
    if (!error.missingPath.isEmpty())
        alert.informative += InstallHint::missingFileNote(
            error.missingPath, error.missingPath == m_settingsPath, m_services.installHint);
    alert.defaultButton = tr("OK");
    m_services.prompts->showAlert(alert);
    m_terminated = true;
    // Ends as Quit does: a start under way may take minutes.
    if (m_services.terminate)
        leave(m_services.terminate);
}

bool VMAppController::runningCheck() const
{
    const SettingsStore &store = *m_services.store;
    return Options::ShowRunningMachines.read(store);
}

void VMAppController::menuNeedsUpdate()
{
    // Shown at once with the last known state; the fresh one follows.
    menuWillHighlightItem(nullptr);
    refreshState();
}

void VMAppController::refreshState()
{
    if (m_terminated)
        return;
    // Each host on its own: one that is down or hung delays nothing here.
    // While the menu opens, the hosts' ssh runs wait until it is on the
    // screen: ten of them starting beside the showing would hold it up.
    AfterMenuPaint::schedule(m_statusMenu.get(), [this] {
        if (m_terminated)
            return;
        for (const std::unique_ptr<RemoteHostSource> &source : m_hostSources)
            source->refresh();
    });
    // Until VirtualBox has answered once, every refresh asks it.
    fetchState(runningCheck() || !m_stateKnown,
        [this](const ToolQueue::State &state) { applyState(state); });
    // A machine file that changed, came back or went away: a stat of each
    // file when none did.
    readRegistry(true);
}

void VMAppController::fetchState(
    bool withRunning, std::function<void(const ToolQueue::State &)> done)
{
    // One list runs at a time (the queue shares it); the menu says so when
    // it takes too long.
    if (withRunning && !m_listInFlight) {
        m_listInFlight = true;
        ++m_listGeneration;
        m_listOverdue->start();
    }
    const quint64 generation = m_listGeneration;
    m_tools->fetchState(m_settingsPath, withRunning,
        [this, withRunning, generation, done = std::move(done)](const ToolQueue::State &state) {
            if (withRunning && generation == m_listGeneration && m_listInFlight) {
                m_listInFlight = false;
                m_listOverdue->stop();
                noteListing(state.running);
            }
            done(state);
        });
}

void VMAppController::noteListing(const RunningMachines::Listing &listing)
{
    using Outcome = RunningMachines::Listing::Outcome;
    if (listing.outcome == Outcome::Abandoned)
        return;
    // A missing tool is told by its own alert.
    m_notAnswering = listing.outcome == Outcome::Failed;
    m_answerLine->setToolTip(m_notAnswering ? listing.reason : QString());
    showStatusLines();
    if (listing.outcome != Outcome::Failed || m_stateKnown) {
        m_listRetryMs = 0;
        return;
    }
    // Until VirtualBox has answered once, it is asked again, less and less
    // often: the starts at launch wait for its answer.
    m_listRetryMs = std::clamp(m_listRetryMs * 2, 2000, 60 * 1000);
    QTimer::singleShot(m_listRetryMs, this, [this] {
        if (!m_stateKnown && !m_listInFlight)
            refreshState();
    });
}

void VMAppController::showStatusLines()
{
    if (!m_registryRead)
        m_machinesLine->setText(tr("Reading the machines\u2026"));
    else if (m_virtualMachines.isEmpty())
        m_machinesLine->setText(tr("No virtual machines"));
    // Without VirtualBox, its own line says why the menu is empty.
    const bool machinesLine
        = (!m_registryRead || m_virtualMachines.isEmpty()) && !showsVirtualBoxMissing();
    if (m_machinesLine->isVisible() != machinesLine)
        m_machinesLine->setVisible(machinesLine);
    if (m_answerLine->isVisible() != m_notAnswering)
        m_answerLine->setVisible(m_notAnswering);
}

bool VMAppController::mayRun(const QString &uuid) const
{
    return RunningMachines::isRunning(uuid, m_runningMachines);
}

void VMAppController::applyState(const ToolQueue::State &state)
{
    bool changed = false;
    showVirtualBoxMissing();
    // Without the tool nothing can run; its alert has told the user.
    const bool toolMissing
        = state.running.outcome == RunningMachines::Listing::Outcome::ToolMissing;
    if (state.runningFetched && (state.running.answered() || toolMissing)) {
        m_runningMachines = toolMissing ? ToolOutput(QString()) : state.running.text;
        // Against the text the icons were made from, not the latest fetch:
        // a choice may have fetched the new text without a rebuild.
        changed = !std::exchange(m_stateKnown, true)
            || !MenuRefresh::same(m_menuRunningMachines, m_runningMachines);
    }
    changed = MenuRefresh::takeIfChanged(m_modifiedDate, state.modifiedDate) || changed;
    if (changed)
        update();
    emit stateRefreshed();
}

void VMAppController::menuWillHighlightItem(QAction *highlighted)
{
    const QList<QAction *> actions = m_statusMenu->actions();
    for (QAction *action : actions) {
        if (auto *item = qobject_cast<VMMenuItem *>(action))
            item->setHighlighted(item == highlighted);
    }
}

void VMAppController::startMachine(
    VMMenuItem *item, bool alternateHeld, std::optional<StopAction> chosen)
{
    const qsizetype index = m_vmMenuItems.indexOf(item);
    // A queued trigger may arrive after a rebuild removed its entry.
    if (index < 0 || index >= m_virtualMachines.size())
        return;
    const MachineRecord record = m_virtualMachines.at(index);
    const QString uuid = record.uuid();
    // Its start or stop runs; a second choice while VirtualBox is asked
    // joins the first.
    if (m_busy.contains(uuid) || m_checking.contains(uuid))
        return;
    // VirtualBox cannot run a machine it cannot read: no tool run.
    if (!lookOf(record).startable)
        return;
    const quint64 ticket = ++m_lastTicket;
    m_checking.insert(uuid, ticket);
    showEntryState(uuid);
    // The choice waits for a fresh answer, but not for ever: nothing is
    // started or stopped on a guess.
    QTimer::singleShot(m_services.answerBoundMs, this, [this, record, ticket] {
        if (m_checking.value(record.uuid()) != ticket)
            return;
        m_checking.remove(record.uuid());
        showEntryState(record.uuid());
        choiceUnanswered(record,
            tr("VirtualBox did not answer within %1 seconds.")
                .arg(m_services.answerBoundMs / 1000));
    });
    fetchState(true, [this, record, alternateHeld, chosen, ticket](const ToolQueue::State &state) {
        const QString uuid = record.uuid();
        if (m_checking.value(uuid) != ticket)
            return;
        m_checking.remove(uuid);
        using Outcome = RunningMachines::Listing::Outcome;
        if (state.running.answered()) {
            // Kept when equal, replaced otherwise: either way the fresh text.
            m_runningMachines = state.running.text;
            // The first answer of all: the entries leave their unknown state.
            if (!std::exchange(m_stateKnown, true))
                update();
        }
        showEntryState(uuid);
        switch (state.running.outcome) {
        case Outcome::Answered:
            break;
        case Outcome::Failed:
            choiceUnanswered(record, state.running.reason);
            return;
        case Outcome::ToolMissing:
        case Outcome::Abandoned:
            // Told by the tool's own alert, or quitting.
            return;
        }
        // A paused machine is chosen as a running one.
        const bool on = MachineEntryLook::isOn(lookOf(record).state);
        if (on && chosen == StopAction::SwitchToMachine)
            switchToMachine(uuid);
        else if (on && chosen == StopAction::ShowStopDialog)
            openStopDialog(uuid);
        else if (on)
            stopVM(uuid, alternateHeld);
        else if (!chosen)
            startVM(uuid);
        // Show or stop a machine that has stopped meanwhile: nothing to
        // do, and its entry follows the fresh state.
        if (!on && chosen)
            refreshState();
    });
}

void VMAppController::choiceUnanswered(const MachineRecord &record, const QString &reason)
{
    UserPrompts::Alert alert;
    alert.message = tr("VirtualBox did not answer");
    alert.informative
        = tr("Ostrel could not find out whether \u201c%1\u201d is running, so it neither "
             "started nor stopped it. Try again in a moment.")
              .arg(DisplayText::shown(record.name(), DisplayText::Use::Name));
    if (!reason.isEmpty())
        alert.informative += QStringLiteral("\n\n") + reason;
    alert.defaultButton = tr("OK");
    m_services.prompts->showAlert(alert);
}

void VMAppController::startVM(const QString &uuid)
{
    setBusy(uuid, Busy::Starting);
    m_tools->runInOrder(m_local->startArguments(*m_services.store, uuid),
        [this, uuid](const ToolOutput &) { setBusy(uuid, std::nullopt); });
}

void VMAppController::stopVM(const QString &uuid, bool alternateHeld)
{
    const SettingsStore &store = *m_services.store;
    const StopAction action = StopDecision::decide(Options::ShowStopDialog.read(store),
        alternateHeld, StopDecision::isWindowless(store, uuid));
    if (action == StopAction::SwitchToMachine) {
        switchToMachine(uuid);
        return;
    }
    openStopDialog(uuid);
}

void VMAppController::openStopDialog(const QString &uuid)
{
    const auto found = m_registered.constFind(uuid);
    const RegisteredMachine machine
        = found != m_registered.constEnd() ? *found : RegisteredMachine();
    const bool paused = found != m_registered.constEnd()
        && MachineEntryLook::stateOf(machine, m_runningMachines) == MachineEntryLook::State::Paused;
    openStopDialog(*m_local, uuid, paused, machine.record.name());
}

void VMAppController::openStopDialog(
    MachineSource &source, const QString &uuid, bool paused, const QString &name)
{
    // One stop at a time: a queued trigger may arrive while the dialog runs.
    StopDialog *dialog = stopDialog();
    if (m_dialogPending || dialog->isVisible() || dialog->isStopping())
        return;
    // Its modal run starts from the event loop, not inside the delivery of
    // a fetch that other callers share.
    m_dialogPending = true;
    // The source outlives the controller's hosts list (retired, not deleted).
    MachineSource *target = &source;
    QMetaObject::invokeMethod(
        this,
        [this, target, uuid, paused, name] {
            m_dialogPending = false;
            if (m_shutWindow->isVisible() || m_shutWindow->isStopping())
                return;
            m_shutWindow->runFor(uuid, paused, name, target);
        },
        Qt::QueuedConnection);
}

void VMAppController::switchToMachine(const QString &uuid)
{
    m_tools->fetchPidTable([this, uuid](const RunningMachines::PidTable &table) {
        bool ok = false;
        const qint64 pid = table.value(uuid).toLongLong(&ok);
        if (ok && pid > 0 && m_services.activateProcess)
            m_services.activateProcess(pid);
    });
}

void VMAppController::checkGuestReacted(const QString &uuid)
{
    if (m_terminated)
        return;
    fetchState(true, [this, uuid](const ToolQueue::State &state) {
        // No answer, no claim about the guest.
        if (!state.running.answered())
            return;
        m_runningMachines = state.running.text;
        const auto found = m_registered.constFind(uuid);
        if (found == m_registered.constEnd()
            || MachineEntryLook::stateOf(*found, m_runningMachines)
                != MachineEntryLook::State::Running) {
            emit guestReactionChecked(uuid, true);
            return;
        }
        tellGuestIgnoredSignal(
            MachineNames::displayName(*m_services.store, uuid, found->record.name()));
        emit guestReactionChecked(uuid, false);
    });
}

void VMAppController::checkGuestReacted(RemoteHostSource *source, const QString &uuid)
{
    if (m_terminated)
        return;
    source->refresh([this, source, uuid] {
        // No answer, no claim about the guest.
        if (!source->unreachableReason().isEmpty())
            return;
        const RemoteHostSource::Machine *machine = source->machine(uuid);
        const bool reacted = !machine || machine->state != MachineEntryLook::State::Running;
        if (!reacted)
            tellGuestIgnoredSignal(MachineNames::displayName(
                *m_services.store, source->optionsKey(uuid), machine->name));
        emit guestReactionChecked(uuid, reacted);
    });
}

void VMAppController::tellGuestIgnoredSignal(const QString &name)
{
    UserPrompts::Alert alert;
    alert.message = tr("'%1' did not react to the shutdown signal").arg(name);
    alert.informative = tr("It was paused and was resumed to receive the signal; %1 seconds "
                           "later it is still running. Choose it in the menu to save its "
                           "state or to power it off.")
                            .arg(m_services.guestReactionMs / 1000);
    alert.defaultButton = tr("OK");
    m_services.prompts->showAlert(alert);
}

void VMAppController::updateHosts()
{
    const RemoteHosts hosts = Options::Hosts.read(*m_services.store);
    std::vector<std::unique_ptr<RemoteHostSource>> sources;
    std::vector<std::unique_ptr<HostSubmenu>> menus;
    for (const RemoteHost &host : hosts) {
        // A host that cannot be named to ssh safely is left out; Preferences
        // says why.
        if (!host.problem().isEmpty())
            continue;
        const auto same = [&host](const std::unique_ptr<RemoteHostSource> &source) {
            return source && source->host() == host;
        };
        auto kept = std::find_if(m_hostSources.begin(), m_hostSources.end(), same);
        if (kept != m_hostSources.end()) {
            const auto index = kept - m_hostSources.begin();
            sources.push_back(std::move(*kept));
            menus.push_back(std::move(m_hostMenus.at(index)));
            continue;
        }
        // The same host twice: one submenu.
        if (std::any_of(sources.cbegin(), sources.cend(), same))
            continue;
        auto source = std::make_unique<RemoteHostSource>(
            host, *m_services.processLauncher, m_services.sshConnection, m_services.answerBoundMs);
        RemoteHostSource *raw = source.get();
        auto submenu = std::make_unique<HostSubmenu>(
            *raw, [this](const QString &iconName, bool highlighted) {
                return machineIcon(iconName, highlighted);
            });
        connect(raw, &RemoteHostSource::changed, this, [this, raw] { showHostState(raw); });
        connect(raw, &RemoteHostSource::idle, this, [this] {
            if (!isBusy())
                emit idle();
        });
        // Fresh once the submenu is on the screen (it shows after this signal).
        connect(submenu.get(), &HostSubmenu::aboutToShow, raw,
            [raw, menu = QPointer<QMenu>(submenu->menu())] {
                QTimer::singleShot(0, raw, [raw, menu] {
                    AfterMenuPaint::schedule(menu, [source = QPointer<RemoteHostSource>(raw)] {
                        if (source)
                            source->refresh();
                    });
                });
            });
        connect(submenu.get(), &HostSubmenu::machineChosen, this,
            [this, raw](const QString &uuid) { chooseRemote(raw, uuid); });
        connect(submenu.get(), &HostSubmenu::stopChosen, this,
            [this, raw](const QString &uuid) { chooseRemote(raw, uuid, RemoteChoice::Stop); });
        connect(submenu.get(), &HostSubmenu::connectChosen, this,
            [this, raw](const QString &uuid) { chooseRemote(raw, uuid, RemoteChoice::Connect); });
        connect(submenu.get(), &HostSubmenu::hostKeyCheckChosen, this,
            [this, raw] { checkHostKey(raw); });
        sources.push_back(std::move(source));
        menus.push_back(std::move(submenu));
        if (!m_terminated)
            raw->refresh();
    }
    for (std::unique_ptr<HostSubmenu> &gone : m_hostMenus) {
        if (gone)
            m_statusMenu->removeAction(gone->menuAction());
    }
    for (std::unique_ptr<RemoteHostSource> &gone : m_hostSources) {
        if (gone) {
            gone->disconnect(this);
            m_retiredSources.push_back(std::move(gone));
        }
    }
    m_hostSources = std::move(sources);
    m_hostMenus = std::move(menus);
    for (const std::unique_ptr<HostSubmenu> &submenu : m_hostMenus) {
        // insertAction moves an entry that is there already.
        m_statusMenu->insertAction(m_hostsEnd, submenu->menuAction());
        showHostState(&submenu->source());
    }
}

HostSubmenu *VMAppController::hostMenuOf(const RemoteHostSource *source) const
{
    for (const std::unique_ptr<HostSubmenu> &submenu : m_hostMenus) {
        if (&submenu->source() == source)
            return submenu.get();
    }
    return nullptr;
}

void VMAppController::showHostState(RemoteHostSource *source)
{
    HostSubmenu *submenu = hostMenuOf(source);
    if (!submenu)
        return;
    // Preferences lists a host's machines for their options.
    if (m_preferences && source->hasAnswered()) {
        VMPreferences::HostMachines machines;
        for (const RemoteHostSource::Machine &machine : source->machines())
            machines.append({ machine.name, machine.uuid });
        m_preferences->setHostMachines(source->host().key(), machines);
    }
    submenu->showState([this, source](const QString &uuid) {
        const QString key = source->optionsKey(uuid);
        const RemoteHostSource::Machine *machine = source->machine(uuid);
        const QString name
            = DisplayText::shown(machine ? machine->name : uuid, DisplayText::Use::Name);
        const auto busy = m_busy.constFind(key);
        if (busy != m_busy.constEnd())
            return *busy == Busy::Starting ? tr("%1 (starting\u2026)").arg(name)
                                           : tr("%1 (stopping\u2026)").arg(name);
        if (m_checking.contains(key))
            return tr("%1 (checking\u2026)").arg(name);
        return QString();
    });
}

void VMAppController::chooseRemote(
    RemoteHostSource *source, const QString &uuid, std::optional<RemoteChoice> chosen)
{
    const QString key = source->optionsKey(uuid);
    if (m_busy.contains(key) || m_checking.contains(key))
        return;
    const RemoteHostSource::Machine *seen = source->machine(uuid);
    const QString name = DisplayText::shown(seen ? seen->name : uuid, DisplayText::Use::Name);
    const quint64 ticket = ++m_lastTicket;
    m_checking.insert(key, ticket);
    showHostState(source);
    const auto unanswered = [this, source, name](const QString &reason) {
        UserPrompts::Alert alert;
        alert.message = tr("%1 did not answer").arg(source->host().title());
        alert.informative
            = tr("Ostrel could not find out whether \u201c%1\u201d is running on %2, so it "
                 "neither started nor stopped it. Try again in a moment.")
                  .arg(name, source->host().title());
        if (!reason.isEmpty())
            alert.informative += QStringLiteral("\n\n") + reason;
        alert.defaultButton = tr("OK");
        m_services.prompts->showAlert(alert);
    };
    // As for this computer's machines: a fresh answer first, but not for
    // ever, and nothing done on a guess.
    QTimer::singleShot(m_services.answerBoundMs, this, [this, source, key, ticket, unanswered] {
        if (m_checking.value(key) != ticket)
            return;
        m_checking.remove(key);
        showHostState(source);
        unanswered(
            tr("The host did not answer within %1 seconds.").arg(m_services.answerBoundMs / 1000));
    });
    source->refresh([this, source, uuid, key, ticket, chosen, unanswered] {
        if (m_checking.value(key) != ticket)
            return;
        m_checking.remove(key);
        showHostState(source);
        if (m_terminated)
            return;
        if (!source->unreachableReason().isEmpty()) {
            unanswered(source->unreachableReason());
            return;
        }
        const RemoteHostSource::Machine *machine = source->machine(uuid);
        // Gone from the host meanwhile: its entry has gone too.
        if (!machine)
            return;
        if (!MachineEntryLook::isOn(machine->state)) {
            // Stop or connect a machine that stopped meanwhile: nothing to do.
            if (!chosen)
                startRemote(source, uuid, machine->name);
            return;
        }
        if (chosen == RemoteChoice::Connect)
            connectRemote(source, uuid);
        else
            openStopDialog(
                *source, uuid, machine->state == MachineEntryLook::State::Paused, machine->name);
    });
}

void VMAppController::startRemote(
    RemoteHostSource *source, const QString &uuid, const QString &name)
{
    const QString key = source->optionsKey(uuid);
    // Its options name it, as this computer's machines' do.
    if (m_services.store->machineString(key, SettingsKeys::MachineName) != name)
        m_services.store->setMachineOption(key, SettingsKeys::MachineName, name);
    setBusy(key, Busy::Starting);
    source->runCommand(source->startArguments(*m_services.store, uuid),
        [this, source, key, name](const ToolRunner::Outcome &outcome) {
            setBusy(key, std::nullopt);
            source->refresh();
            if (!outcome.failed || outcome.abandoned || m_terminated)
                return;
            UserPrompts::Alert alert;
            alert.message = tr("Failed to start %1 on %2")
                                .arg(DisplayText::shown(name, DisplayText::Use::Name),
                                    source->host().title());
            alert.informative = outcome.timedOut
                ? tr("The host did not finish the command in time; Ostrel ended it.")
                : tr("VirtualBox on the host refused the command, or the host could not be "
                     "reached.");
            alert.details = outcome.standardError;
            alert.defaultButton = tr("OK");
            m_services.prompts->showAlert(alert);
        });
}

void VMAppController::connectRemote(RemoteHostSource *source, const QString &uuid)
{
    const RemoteHostSource::Machine *machine = source->machine(uuid);
    if (!machine || !machine->remoteDesktopPort || !m_services.openUrl)
        return;
    QUrl url;
    url.setScheme(QStringLiteral("rdp"));
    url.setHost(source->host().address());
    url.setPort(*machine->remoteDesktopPort);
    m_services.openUrl(url);
}

void VMAppController::checkHostKey(RemoteHostSource *source)
{
    source->scanHostKeys([this, source](const QList<HostKeys::Key> &keys, const QString &file) {
        const QString title = source->host().title();
        UserPrompts::Alert alert;
        if (keys.isEmpty() || file.isEmpty()) {
            alert.message = tr("Could not read the host key of %1").arg(title);
            alert.informative = tr("The host did not offer a key, or ssh did not say where it "
                                   "keeps known keys. Check that it is reachable and try again.");
            alert.defaultButton = tr("OK");
            m_services.prompts->showAlert(alert);
            return;
        }
        QStringList fingerprints;
        for (const HostKeys::Key &key : keys)
            fingerprints << key.type + QLatin1Char(' ') + key.fingerprint;
        alert.message = tr("The host key of %1 is not known").arg(title);
        alert.informative
            = tr("Ostrel has not reached %1 before. The host offers these keys:\n\n%2\n\n"
                 "Accept them only if they are the host's own: on the host, \u201cssh-keygen "
                 "-lf\u201d on its key files shows the same fingerprints. Accepted keys are "
                 "added to %3.")
                  .arg(source->host().destination, fingerprints.join(QLatin1Char('\n')), file);
        alert.defaultButton = tr("Cancel");
        alert.alternateButton = tr("Accept Key");
        alert.escapeDismisses = true;
        if (m_services.prompts->showAlert(alert) != UserPrompts::Answer::Alternate)
            return;
        source->acceptHostKeys(
            keys, file, [this, source, title](bool accepted, const QString &error) {
                if (accepted) {
                    source->refresh();
                    return;
                }
                UserPrompts::Alert failed;
                failed.message = tr("Could not store the host key of %1").arg(title);
                failed.informative = error;
                failed.defaultButton = tr("OK");
                m_services.prompts->showAlert(failed);
            });
    });
}

void VMAppController::launchVB()
{
    if (m_services.launchVirtualBox)
        m_services.launchVirtualBox();
}

void VMAppController::showPreferences()
{
    if (m_preferences) {
        m_preferences->show();
        return;
    }
    m_preferences = std::make_unique<VMPreferences>(
        *m_services.store, m_services.startAtLogin, m_services.prompts);
    if (m_hostDrawsMenu)
        m_preferences->setHostDrawsMenu(true);
    connect(m_preferences.get(), &VMPreferences::rebuildRequested, this, &VMAppController::update);
    connect(m_preferences.get(), &VMPreferences::hostsChanged, this, &VMAppController::updateHosts);
    for (const std::unique_ptr<RemoteHostSource> &source : m_hostSources)
        showHostState(source.get());
    // The running machines' choices come in the order the option asks for.
    connect(m_preferences.get(), &VMPreferences::stopDialogOptionChanged, this, [this] {
        for (qsizetype i = 0; i < m_vmMenuItems.size() && i < m_virtualMachines.size(); ++i)
            showEntryState(m_vmMenuItems.at(i), m_virtualMachines.at(i));
    });
    update();
}

void VMAppController::quit()
{
    m_statusItem->hide();
    leave([this] {
        if (m_services.quitApplication)
            m_services.quitApplication();
        else
            QCoreApplication::quit();
    });
}

void VMAppController::leave(const std::function<void()> &end)
{
    if (m_leaving)
        return;
    m_leaving = true;
    // Tool runs still going are ended, and no worker waits for this thread
    // any more; a worker that was waiting for an alert gives up.
    if (m_services.abandonToolRuns)
        m_services.abandonToolRuns();
    auto ended = std::make_shared<bool>(false);
    const auto once = [ended, end] {
        if (!std::exchange(*ended, true))
            end();
    };
    // Results on their way are taken in first; after a moment the
    // application ends all the same.
    whenIdle(once);
    QTimer::singleShot(LeaveGraceMs, this, once);
}
