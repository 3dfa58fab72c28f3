#pragma once

#include "MenuRefresh.h"
#include "PreferencesDelegate.h"
#include "core/LoadError.h"
#include "core/MachineEntryLook.h"
#include "core/MachineRecord.h"
#include "core/RegisteredMachine.h"
#include "core/SettingsFileRetry.h"
#include "core/ToolOutput.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

class ProcessLauncher;
class QAction;
class QMenu;
class QSystemTrayIcon;
class SettingsStore;
class StopDialog;
class ToolRunner;
class UserPrompts;
class VMMenuItem;
class VMPreferences;

// The tray icon and its menu: lists the machines in the stored order, keeps
// them current as the menu opens, starts a stopped machine and stops or
// switches to a running one. Everything that talks to the system comes in
// through Services, so tests can stand in for the user and for VirtualBox.
class VMAppController : public QObject, public PreferencesDelegate
{
    Q_OBJECT

public:
    struct Services
    {
        SettingsStore *store = nullptr;
        ToolRunner *runner = nullptr;
        UserPrompts *prompts = nullptr;
        ProcessLauncher *processLauncher = nullptr; // for the process list
        QString settingsPath; // VirtualBox.xml
        QString imageFolder = QStringLiteral(":/images");
        std::int32_t osVersion = 0;
        std::function<bool()> alternateClickHeld;
        std::function<bool(qint64 pid)> activateProcess;
        std::function<void()> launchVirtualBox;
        std::function<void()> hideApplication;
        // Ends the application after a fatal alert.
        std::function<void()> terminate;
    };

    explicit VMAppController(Services services, QObject *parent = nullptr);
    ~VMAppController() override;

    // Builds the menu, shows the tray icon and runs the first rebuild.
    void setup();

    // Rebuilds the machine entries from VirtualBox's files and the stored order.
    void update() override;
    void menuNeedsUpdate();
    void menuWillHighlightItem(QAction *item);

    void startMachine(VMMenuItem *item);
    void startVM(const QString &uuid);
    void stopVM(const QString &uuid);

    void launchVB();
    void showPreferences();
    void quit();

    QMenu *statusMenu() const { return m_statusMenu; }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    const QList<VMMenuItem *> &vmMenuItems() const { return m_vmMenuItems; }
    const MachineRecords &virtualMachines() const { return m_virtualMachines; }
    const ToolOutput &runningMachines() const { return m_runningMachines; }
    VMPreferences *preferences() const { return m_preferences; }
    StopDialog *shutWindow() const { return m_shutWindow; }
    bool isStarting() const { return m_starting; }
    bool hasTerminated() const { return m_terminated; }
    // The tray's images: normal, and shown while the menu is open.
    QIcon statusImage() const { return m_statusImage; }
    QIcon statusAlternateImage() const { return m_statusAlternateImage; }

signals:
    void menuRebuilt();
    // The machines' settings files as the last rebuild found them registered.
    void machineFilesRead(const QStringList &files);

private:
    void rebuild();
    void createStatusItem();
    VMMenuItem *menuItemWithTitle(const QString &title);
    VMMenuItem *machineEntry(const MachineRecord &record);
    QImage machineIcon(const QString &name, bool highlighted);
    MachineEntryLook lookOf(const MachineRecord &record) const;
    void fail(const LoadError &error);
    void switchToMachine(const QString &uuid);

    Services m_services;
    QSystemTrayIcon *m_statusItem = nullptr;
    QMenu *m_statusMenu = nullptr;
    MenuRefresh::Date m_modifiedDate;
    QString m_settingsPath;
    QList<VMMenuItem *> m_vmMenuItems;
    ToolOutput m_runningMachines;
    bool m_starting = true;
    VMPreferences *m_preferences = nullptr;
    MachineRecords m_virtualMachines;
    StopDialog *m_shutWindow = nullptr;

    QIcon m_statusImage;
    QIcon m_statusAlternateImage;
    // Drawing is pure, so entries share their icons.
    QHash<QString, QImage> m_machineIcons;
    // What the last rebuild read of each machine, by UUID.
    QHash<QString, RegisteredMachine> m_registered;
    SettingsFileRetry m_settingsRetry;
    bool m_terminated = false;
    bool m_updating = false;
    bool m_updatePending = false;
};
