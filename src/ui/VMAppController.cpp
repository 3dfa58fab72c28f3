#include "VMAppController.h"

#include "BundleImages.h"
#include "MenuIconPainter.h"
#include "MenuLookWatcher.h"
#include "StopDialog.h"
#include "VMMenuItem.h"
#include "VMPreferences.h"
#include "core/InstallHint.h"
#include "core/MachineListRebuild.h"
#include "core/RunningMachines.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/StartCommand.h"
#include "core/StopDecision.h"
#include "core/ToolRunner.h"
#include "core/UserPrompts.h"
#include "core/VirtualBoxSettings.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSystemTrayIcon>
#include <QTimer>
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
        if (watched == m_menu) {
            if (event->type() == QEvent::Leave
                || (event->type() == QEvent::MouseMove && !m_menu->activeAction()))
                m_changed(nullptr);
        }
        return false;
    }

private:
    QMenu *m_menu;
    std::function<void(QAction *)> m_changed;
};

} // namespace

VMAppController::VMAppController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Fetched once before the first rebuild, which picks the icons from it;
    // the runner's alerts may appear here when the tool cannot be found.
    m_runningMachines = RunningMachines::runningMachines(*m_services.runner);
    m_starting = true;
    m_settingsPath = m_services.settingsPath;
    m_modifiedDate = MenuRefresh::modificationDate(m_settingsPath);
    createStatusItem();
    m_shutWindow = new StopDialog(*m_services.store, *m_services.runner);
    m_shutWindow->setPrompts(m_services.prompts);
    connect(m_shutWindow, &StopDialog::applicationHideRequested, this, [this] {
        if (m_services.hideApplication)
            m_services.hideApplication();
    });
}

VMAppController::~VMAppController()
{
    delete m_preferences;
    delete m_shutWindow;
    delete m_statusMenu;
}

void VMAppController::createStatusItem()
{
    m_statusItem = new QSystemTrayIcon(this);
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

VMMenuItem *VMAppController::menuItemWithTitle(const QString &title)
{
    return new VMMenuItem(title, m_statusMenu);
}

void VMAppController::setup()
{
    m_statusMenu = new QMenu(QCoreApplication::translate("VMAppController", "Status Menu"));
    m_statusMenu->setToolTipsVisible(true);
    connect(m_statusMenu, &QMenu::aboutToShow, this, [this] {
        menuNeedsUpdate();
        if (!m_statusAlternateImage.isNull())
            m_statusItem->setIcon(m_statusAlternateImage);
    });
    connect(
        m_statusMenu, &QMenu::aboutToHide, this, [this] { m_statusItem->setIcon(m_statusImage); });
    connect(m_statusMenu, &QMenu::hovered, this, &VMAppController::menuWillHighlightItem);
    new HighlightTracker(m_statusMenu, [this](QAction *item) { menuWillHighlightItem(item); });
    // The icons are drawn for the screen's ratio and the menu's palette.
    connect(new MenuLookWatcher(m_statusMenu), &MenuLookWatcher::changed, this, [this] {
        m_machineIcons.clear();
        update();
    });

    m_statusMenu->addSeparator();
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

    m_statusItem->setContextMenu(m_statusMenu);
    // A tray item with a menu opens it on any click, not just the right one.
    connect(m_statusItem, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && !m_statusMenu->isVisible())
                m_statusMenu->popup(QCursor::pos());
        });
    m_statusItem->show();
    update();
}

QImage VMAppController::machineIcon(const QString &name, bool highlighted)
{
    const QString key = name + (highlighted ? QStringLiteral("/h") : QString());
    auto cached = m_machineIcons.constFind(key);
    if (cached != m_machineIcons.constEnd())
        return *cached;
    const qreal ratio = screenRatio();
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
        found != m_registered.constEnd() ? *found : RegisteredMachine { record },
        m_runningMachines);
}

VMMenuItem *VMAppController::machineEntry(const MachineRecord &record)
{
    const MachineEntryLook look = lookOf(record);
    VMMenuItem *item = menuItemWithTitle(look.title);
    item->setIcon(machineIcon(look.iconName, false));
    item->setAlternateIcon(machineIcon(look.iconName, true));
    // The state must not be told by the icon alone. Tooltips guess at rich
    // text, so the name is escaped inside an explicit rich-text one.
    item->setToolTip(QStringLiteral("<qt>%1</qt>").arg(look.toolTip.toHtmlEscaped()));
    item->setStatusTip(look.statusTip);
    item->setWhatsThis(look.accessibleDescription);
    item->setEnabled(look.enabled);
    connect(item, &QAction::triggered, this, [this, item] { startMachine(item); });
    return item;
}

void VMAppController::update()
{
    // A start at launch may show an alert whose event loop delivers a menu
    // opening or "Preferences…": rebuild once more afterwards instead of
    // rebuilding inside a rebuild.
    if (m_updating) {
        m_updatePending = true;
        return;
    }
    const QScopedValueRollback<bool> updating(m_updating, true);
    do {
        m_updatePending = false;
        rebuild();
    } while (m_updatePending && !m_terminated);
}

void VMAppController::rebuild()
{
    const VirtualBoxSettings::Registry registry = VirtualBoxSettings::readRegistry(m_settingsPath);
    emit machineFilesRead(registry.machineFiles);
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
        for (VMMenuItem *item : std::as_const(m_vmMenuItems)) {
            m_statusMenu->removeAction(item);
            item->deleteLater();
        }
        m_vmMenuItems.clear();
        fail(*registry.error);
        return;
    }
    m_settingsRetry.onSuccess();
    for (VMMenuItem *item : std::as_const(m_vmMenuItems)) {
        m_statusMenu->removeAction(item);
        item->deleteLater();
    }
    m_vmMenuItems.clear();

    m_virtualMachines.clear();
    // Machines start at launch once per run, even if a start's alert lets
    // another rebuild in.
    const bool starting = std::exchange(m_starting, false);
    std::function<void(const QString &)> startAtLaunch;
    if (starting)
        startAtLaunch = [this](const QString &uuid) { startVM(uuid); };
    const MachineListRebuild::Result result
        = MachineListRebuild::run(*m_services.store, registry.machines, startAtLaunch);
    m_registered = result.machines;

    QAction *firstFixed = m_statusMenu->actions().value(0);
    QList<QAction *> entries;
    entries.reserve(result.shown.size());
    for (const MachineRecord &record : result.shown) {
        VMMenuItem *item = machineEntry(record);
        m_vmMenuItems.append(item);
        entries.append(item);
    }
    m_statusMenu->insertActions(firstFixed, entries);
    m_virtualMachines = result.shown;
    // A StatusNotifier host reads the menu whenever it likes, often without
    // opening it first: outside an opening the entries show their normal icons.
    if (!m_statusMenu->isVisible()) {
        for (VMMenuItem *item : std::as_const(m_vmMenuItems))
            item->setHighlighted(false);
    }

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

void VMAppController::fail(const LoadError &error)
{
    UserPrompts::Alert alert;
    alert.message = tr("Failed to open VirtualBox settings file");
    alert.informative = error.description;
    if (!error.missingPath.isEmpty())
        alert.informative
            += InstallHint::missingFileNote(error.missingPath, error.missingPath == m_settingsPath);
    alert.defaultButton = tr("OK");
    m_services.prompts->showAlert(alert);
    m_terminated = true;
    if (!m_services.terminate)
        return;
    // The stop worker may be waiting for an alert on this thread: end once
    // the stop is done.
    if (m_shutWindow->isStopping())
        connect(m_shutWindow, &StopDialog::stopFinished, this, m_services.terminate,
            Qt::QueuedConnection);
    else
        m_services.terminate();
}

void VMAppController::menuNeedsUpdate()
{
    const MenuRefresh::Date freshDate = MenuRefresh::modificationDate(m_settingsPath);
    const SettingsStore &store = *m_services.store;
    const bool runningCheck = !store.contains(SettingsKeys::ShowRunningMachines)
        || store.boolValue(SettingsKeys::ShowRunningMachines);
    bool changed = false;
    if (runningCheck) {
        changed = MenuRefresh::takeIfChanged(
            m_runningMachines, RunningMachines::runningMachines(*m_services.runner));
    }
    changed = MenuRefresh::takeIfChanged(m_modifiedDate, freshDate) || changed;
    if (changed)
        update();
    if (m_terminated)
        return;
    const QList<QAction *> actions = m_statusMenu->actions();
    for (QAction *action : actions) {
        if (auto *item = qobject_cast<VMMenuItem *>(action))
            item->setHighlighted(false);
    }
}

void VMAppController::menuWillHighlightItem(QAction *highlighted)
{
    const QList<QAction *> actions = m_statusMenu->actions();
    for (QAction *action : actions) {
        if (auto *item = qobject_cast<VMMenuItem *>(action))
            item->setHighlighted(item == highlighted);
    }
}

void VMAppController::startMachine(VMMenuItem *item)
{
    const qsizetype index = m_statusMenu->actions().indexOf(item);
    // A queued trigger may arrive after a rebuild removed its entry.
    if (index < 0 || index >= m_virtualMachines.size())
        return;
    const MachineRecord record = m_virtualMachines.at(index);
    // VirtualBox cannot run a machine it cannot read: no tool run.
    if (!lookOf(record).startable)
        return;
    // Kept when equal, replaced otherwise: either way it is the fresh text.
    m_runningMachines = RunningMachines::runningMachines(*m_services.runner);
    // A paused machine is chosen as a running one.
    if (MachineEntryLook::isOn(lookOf(record).state))
        stopVM(record.uuid());
    else
        startVM(record.uuid());
}

void VMAppController::startVM(const QString &uuid)
{
    m_services.runner->run(StartCommand::startArguments(*m_services.store, uuid));
}

void VMAppController::stopVM(const QString &uuid)
{
    const SettingsStore &store = *m_services.store;
    const bool alternate = m_services.alternateClickHeld && m_services.alternateClickHeld();
    const StopAction action = StopDecision::decide(store.boolValue(SettingsKeys::ShowStopDialog),
        alternate, StopDecision::isWindowless(store, uuid));
    if (action == StopAction::SwitchToMachine) {
        switchToMachine(uuid);
        return;
    }
    // One stop at a time: a queued trigger may arrive while the dialog runs.
    if (m_shutWindow->isVisible() || m_shutWindow->isStopping())
        return;
    m_shutWindow->runFor(uuid);
}

void VMAppController::switchToMachine(const QString &uuid)
{
    const RunningMachines::PidTable table
        = RunningMachines::runningMachinePIDS(*m_services.processLauncher);
    bool ok = false;
    const qint64 pid = table.value(uuid).toLongLong(&ok);
    if (ok && pid > 0 && m_services.activateProcess)
        m_services.activateProcess(pid);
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
    m_preferences = new VMPreferences(*m_services.store);
    m_preferences->setDelegate(this);
    update();
}

void VMAppController::quit()
{
    // The stop worker may be waiting for an alert on this thread: let the
    // stop finish, then quit.
    if (m_shutWindow->isStopping()) {
        connect(m_shutWindow, &StopDialog::stopFinished, this, &QCoreApplication::quit,
            Qt::QueuedConnection);
        return;
    }
    QCoreApplication::quit();
}
