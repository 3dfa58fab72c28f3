#pragma once

#include "LoadError.h"
#include "MachineEntryLook.h"
#include "MachineListRebuild.h"
#include "MachineRecord.h"
#include "MenuRefresh.h"
#include "RegisteredMachine.h"
#include "SettingsFileRetry.h"
#include "SshCommand.h"
#include "ToolOutput.h"
#include "ToolQueue.h"
#include "VirtualBoxSettings.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HostSubmenu;
class LocalMachineSource;
class MachineSource;
class ProcessLauncher;
class QAction;
class QMenu;
class QRect;
class QSystemTrayIcon;
class QTimer;
class QUrl;
class RemoteHostSource;
class SettingsStore;
class StopDialog;
class ToolQueue;
class ToolRunner;
class UserPrompts;
class VMMenuItem;
class VMPreferences;
class StartAtLogin;
enum class StopAction;

// The tray icon and its menu: lists the machines in the stored order, keeps
// them current as the menu opens, starts a stopped machine and stops or
// switches to a running one. Everything that talks to the system comes in
// through Services, so tests can stand in for the user and for VirtualBox.
//
// The UI thread never waits for VirtualBox: tool runs, the process list and
// the reads of VirtualBox's files run on workers (ToolQueue), and the menu
// shows the last known state until their results arrive and update it in
// place.
class VMAppController : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        SettingsStore *store = nullptr;
        ToolRunner *runner = nullptr;
        UserPrompts *prompts = nullptr;
        ProcessLauncher *processLauncher = nullptr; // for the process list
        RunningMachines::ProcessList processList;
        StartAtLogin *startAtLogin = nullptr; // none: no login helper here
        QString settingsPath; // VirtualBox.xml
        QString installHint; // how VirtualBox is installed here
        QString imageFolder = QStringLiteral(":/images");
        std::int32_t osVersion = 0;
        // How long a running list may take before the menu says that
        // VirtualBox is not answering and a chosen machine is given up: a
        // cold VirtualBox answers within two seconds on a loaded machine.
        int answerBoundMs = 10 * 1000;
        // Read when an entry is chosen, from the event that chose it; never
        // where the tray's host draws the menu.
        std::function<bool()> alternateClickHeld;
        // Asked once, as the tray icon is made: whether the tray's host
        // draws the menu from the exported one (a StatusNotifier host), so
        // that no click carries a modifier. Empty: Qt's own menu.
        std::function<bool()> hostDrawsMenu;
        std::function<bool(qint64 pid)> activateProcess;
        std::function<void()> launchVirtualBox;
        // How long a guest resumed to receive the power button has before
        // it counts as not reacting.
        int guestReactionMs = 15000;
        // Ends the application after a fatal alert.
        std::function<void()> terminate;
        // Quitting: ends every tool run still going, so that quitting never
        // waits for a hung VirtualBox.
        std::function<void()> abandonToolRuns;
        // After a rebuild: gives the memory its reading freed back to the
        // system. May be empty.
        std::function<void()> releaseFreedMemory;
        // Ends the event loop once quitting is safe; empty: QCoreApplication::quit.
        std::function<void()> quitApplication;
        // The user went on without VirtualBox (the tool was not found); may be empty.
        std::function<bool()> virtualBoxMissing;
        // Asks the user for VirtualBox's folder; true when it holds the tool.
        std::function<bool()> locateVirtualBox;
        // How ssh reaches the hosts of the "Hosts" option.
        SshCommand::Connection sshConnection;
        // Opens a remote desktop's address with the desktop's handler; may be empty.
        std::function<void(const QUrl &url)> openUrl;
    };

    explicit VMAppController(Services services, QObject *parent = nullptr);
    ~VMAppController() override;

    // Builds the menu and shows the tray icon; the first running list and
    // the first rebuild follow in the background.
    void setup();

    // Rebuilds the machine entries from VirtualBox's files and the stored
    // order: the files are read in the background, the entries updated in
    // place when they arrive. Calls while one runs lead to one more.
    void update();
    // The menu is about to open: normal icons now, fresh state to follow.
    void menuNeedsUpdate();
    void menuWillHighlightItem(QAction *item);

    // An entry was chosen; alternateHeld was taken from the choosing event.
    // With a chosen action (a running machine's submenu, where the host
    // draws the menu) a running machine gets that, and a stopped one nothing.
    void startMachine(
        VMMenuItem *item, bool alternateHeld, std::optional<StopAction> chosen = std::nullopt);
    void startVM(const QString &uuid);
    void stopVM(const QString &uuid, bool alternateHeld);

    // Reads the "Hosts" option again: each host a submenu after this
    // computer's machines, in the stored order.
    void updateHosts();
    const std::vector<std::unique_ptr<HostSubmenu>> &hostMenus() const { return m_hostMenus; }

    void launchVB();
    // "Locate VirtualBox…": the folder chooser; the menu fills once found.
    void locateVirtualBox();
    void showPreferences();
    void quit();

    QMenu *statusMenu() const { return m_statusMenu.get(); }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    // The tray's host draws the menu: running machines get a submenu of
    // their choices instead of a modifier.
    bool hostDrawsMenu() const { return m_hostDrawsMenu; }
    const QList<VMMenuItem *> &vmMenuItems() const { return m_vmMenuItems; }
    const MachineRecords &virtualMachines() const { return m_virtualMachines; }
    // The latest fetched running-machines text, and the one the entries'
    // icons were made from.
    const ToolOutput &runningMachines() const { return m_runningMachines; }
    const ToolOutput &menuRunningMachines() const { return m_menuRunningMachines; }
    VMPreferences *preferences() const { return m_preferences.get(); }
    // Made on first use.
    StopDialog *shutWindow() const { return m_shutWindow.get(); }
    // A machine whose start or stop is under way: its entry is disabled.
    bool isMachineBusy(const QString &uuid) const { return m_busy.contains(uuid); }
    // A chosen machine waits for VirtualBox to say whether it runs; its
    // entry stays enabled, and choosing it again joins the wait.
    bool isMachineChecking(const QString &uuid) const { return m_checking.contains(uuid); }
    // VirtualBox has said at least once which machines run.
    bool isRunningStateKnown() const { return m_stateKnown; }
    // The disabled lines below the machines: reading the machines, none
    // registered, VirtualBox not answering.
    QAction *machinesLine() const { return m_machinesLine; }
    QAction *answerLine() const { return m_answerLine; }
    // Background work runs or its result is not applied yet.
    bool isBusy() const;
    bool isStarting() const { return m_starting; }
    // The menu says VirtualBox was not found and offers to locate it.
    bool showsVirtualBoxMissing() const;
    bool hasTerminated() const { return m_terminated; }
    // The tray's images: normal, and shown while the menu is open.
    QIcon statusImage() const { return m_statusImage; }
    QIcon statusAlternateImage() const { return m_statusAlternateImage; }

public slots:
    // Fetches the running list and the settings file's date in the
    // background and updates the menu in place when they arrive; calls
    // while one is under way share it. Also reads the machines' files again
    // and rebuilds if one changed: VirtualBox writes a saved or aborted
    // state there, not into VirtualBox.xml.
    void refreshState();

signals:
    void menuRebuilt();
    // A fetched state was compared (and any rebuild it asked for is queued).
    void stateRefreshed();
    // No background work left.
    void idle();
    // The machines' settings files as the last rebuild found them registered.
    void machineFilesRead(const QStringList &files);
    // A guest resumed to receive the power button was checked: reacted is
    // false when it was still running, and the user was told.
    void guestReactionChecked(const QString &uuid, bool reacted);

private:
    enum class Busy { Starting, Stopping };

    // Reads the files in the background; with onlyIfChanged, applies them
    // only when they differ from what the entries show.
    void readRegistry(bool onlyIfChanged);
    void applyState(const ToolQueue::State &state);
    void applyRegistry(const VirtualBoxSettings::Registry &registry);
    void placeEntries(const MachineRecords &shown);
    void keepOnScreen(const QRect &openedAt);
    // After entries changed in an open menu: highlights the entry under the
    // pointer, or keyboardEntry when the pointer is outside the menu.
    void followPointer(QAction *keyboardEntry);
    void createStatusItem();
    StopDialog *stopDialog();
    void buildMenu();
    VMMenuItem *menuItemWithTitle(const QString &title);
    VMMenuItem *machineEntry(const MachineRecord &record);
    void showEntryState(VMMenuItem *item, const MachineRecord &record);
    void showEntryState(const QString &uuid);
    void showChoices(VMMenuItem *item, const MachineRecord &record, const MachineEntryLook &look);
    void renewHostEntry(VMMenuItem *item);
    void showRunningCount();
    void openStopDialog(const QString &uuid);
    void openStopDialog(
        MachineSource &source, const QString &uuid, bool paused, const QString &name);
    enum class RemoteChoice { Stop, Connect };
    void chooseRemote(RemoteHostSource *source, const QString &uuid,
        std::optional<RemoteChoice> chosen = std::nullopt);
    void startRemote(RemoteHostSource *source, const QString &uuid, const QString &name);
    void connectRemote(RemoteHostSource *source, const QString &uuid);
    void checkHostKey(RemoteHostSource *source);
    void showHostState(RemoteHostSource *source);
    HostSubmenu *hostMenuOf(const RemoteHostSource *source) const;
    void setBusy(const QString &uuid, std::optional<Busy> busy);
    QImage machineIcon(const QString &name, bool highlighted);
    MachineEntryLook lookOf(const MachineRecord &record) const;
    void fail(const LoadError &error);
    void whenIdle(const std::function<void()> &action);
    // Abandons the tool runs and calls end once the work under way has
    // handed back, or after LeaveGraceMs.
    void leave(const std::function<void()> &end);
    static constexpr int LeaveGraceMs = 500;
    void switchToMachine(const QString &uuid);
    void checkGuestReacted(const QString &uuid);
    void checkGuestReacted(RemoteHostSource *source, const QString &uuid);
    void tellGuestIgnoredSignal(const QString &name);
    bool runningCheck() const;
    void fetchState(bool withRunning, std::function<void(const ToolQueue::State &)> done);
    void noteListing(const RunningMachines::Listing &listing);
    void showStatusLines();
    void choiceUnanswered(const MachineRecord &record, const QString &reason);
    bool mayRun(const QString &uuid) const;
    void showVirtualBoxMissing();

    Services m_services;
    // This computer as a source of machines: the stop dialog and the
    // commands treat it as any host.
    std::unique_ptr<LocalMachineSource> m_local;
    QSystemTrayIcon *m_statusItem = nullptr;
    std::unique_ptr<QMenu> m_statusMenu;
    MenuRefresh::Date m_modifiedDate;
    QString m_settingsPath;
    QList<VMMenuItem *> m_vmMenuItems;
    ToolOutput m_runningMachines;
    ToolOutput m_menuRunningMachines;
    bool m_stateKnown = false;
    bool m_starting = true;
    bool m_setUp = false;
    bool m_hostDrawsMenu = false;
    std::unique_ptr<VMPreferences> m_preferences;
    MachineRecords m_virtualMachines;
    std::unique_ptr<StopDialog> m_shutWindow;
    std::unique_ptr<ToolQueue> m_tools;
    QHash<QString, Busy> m_busy;
    // Chosen machines waiting for the running list, each with its ticket.
    QHash<QString, quint64> m_checking;
    quint64 m_lastTicket = 0;
    QAction *m_machinesLine = nullptr;
    QAction *m_answerLine = nullptr;
    bool m_registryRead = false;
    // The list run under way, and whether VirtualBox has been too slow.
    bool m_listInFlight = false;
    quint64 m_listGeneration = 0;
    bool m_notAnswering = false;
    int m_listRetryMs = 0;
    QTimer *m_listOverdue = nullptr;

    QIcon m_statusImage;
    QIcon m_statusAlternateImage;
    // Drawing is pure, so entries share their icons.
    QHash<QString, QImage> m_machineIcons;
    // What the last rebuild read of each machine, by UUID.
    QHash<QString, RegisteredMachine> m_registered;
    SettingsFileRetry m_settingsRetry;
    // Remembers the last match, so that a rebuild with nothing changed
    // does not match the stored order again.
    MachineListRebuild m_listRebuild;
    bool m_terminated = false;
    bool m_leaving = false;
    bool m_rebuilding = false;
    bool m_rebuildPending = false;
    // The pending read may skip a registry that did not change.
    bool m_pendingOnlyIfChanged = true;
    // The registry the entries were last made from.
    std::optional<RegisteredMachines> m_appliedMachines;
    bool m_dialogPending = false;
    // VirtualBox was missing at some time of this run: its settings file
    // may not be there yet, which is no reason to end.
    bool m_virtualBoxWasMissing = false;
    QAction *m_missingLine = nullptr;
    QAction *m_locateEntry = nullptr;
    // The hosts' submenus go before it.
    QAction *m_hostsEnd = nullptr;
    std::vector<std::unique_ptr<RemoteHostSource>> m_hostSources;
    std::vector<std::unique_ptr<HostSubmenu>> m_hostMenus;
    // Sources of hosts taken out of the settings: a stop or start of theirs
    // may still run, so they live as long as the controller.
    std::vector<std::unique_ptr<RemoteHostSource>> m_retiredSources;
};
