#pragma once

#include "MachineEntryLook.h"
#include "MachineOrdering.h"
#include "MachineRecord.h"
#include "RemoteHost.h"

#include <QAnyStringView>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <cstdint>
#include <memory>

class MachineTableModel;
class StartAtLogin;
class UserPrompts;
class QThreadPool;
class QAction;
class QMenu;
class QTableWidgetItem;
class SettingsStore;
class VMWindow;
namespace Ui {
class Preferences;
}

// The Preferences window's controller: the machine table with the
// per-machine options and the ordering, the general options, start at
// login, and the other hosts with their machines' remote desktop option.
// Every value it edits lives in the settings store; it keeps only copies of
// the menu order and of the host list.
class VMPreferences : public QObject
{
    Q_OBJECT

public:
    // A host's machines as the menu last saw them: (name, UUID).
    using HostMachines = QList<QPair<QString, QString>>;

    // Builds the window and shows it; the table stays empty until the
    // rebuild asked by rebuildRequested() calls updateWithMachines(). Without startAtLogin
    // (no login helper) its box is off and disabled; prompts tell a failed
    // change.
    explicit VMPreferences(SettingsStore &store, StartAtLogin *startAtLogin = nullptr,
        UserPrompts *prompts = nullptr, QObject *parent = nullptr);
    ~VMPreferences() override;

    void show();
    // Where the tray's host draws the menu, a running machine's submenu
    // stands in for the alternate click: the option's text tells its order.
    void setHostDrawsMenu(bool hostDraws);
    // Takes the new menu order; the same row numbers stay selected.
    void updateWithMachines(const MachineRecords &machines);
    // How each machine (by UUID) is to show: state, inaccessible mark.
    void setMachineLooks(const QHash<QString, MachineEntryLook> &looks);

    const MachineRecords &allVirtualMachines() const;
    VMWindow *prefWindow() const;
    MachineTableModel *tableModel() const { return m_model; }
    const RemoteHosts &hosts() const { return m_hosts; }

public slots:
    void applicationWillTerminate();
    void showRunningMachines();
    void showStopDialog();

    // Machine table and per-machine options.
    void prefSettings();
    void setVMOptions(QAction *item);
    void prefDisable();
    void changeSetting(QAnyStringView key);

    // Ordering.
    void prefMachineUp();
    void prefMachineDown();
    void moveRowAtIndex(int from, int to);

    // Start at login: the helper is asked in the background, and the box
    // is disabled until it answers.
    void update();
    void prefStartAtLogin();

    // Hosts: each change is stored at once and told by hostsChanged().
    void addHost();
    void editHost();
    void removeHost();
    void hostUp();
    void hostDown();
    // The machines the menu last saw on the host whose RemoteHost::key() is
    // hostKey; until it is called the host shows as not reached.
    void setHostMachines(const QString &hostKey, const HostMachines &machines);

public:
    void setStartAtLogin(const QString &path, bool enabled);
    // The helper is being asked or told.
    bool isAskingLoginHelper() const { return m_loginRuns > 0; }

signals:
    void loginStateShown();
    // The menu is to be rebuilt from the settings; the rebuild hands the new
    // order back through updateWithMachines().
    void rebuildRequested();
    // "Click shows the stop dialog" was turned on or off.
    void stopDialogOptionChanged();
    // The host list was changed and stored.
    void hostsChanged();

private:
    void init();
    void awakeFromNib();
    void setup();
    void connectControls();
    QAction *menuItemWithTitle(const QString &title);

    MachineRecords selectedMachines() const;
    OrderingState orderingState() const;
    void applyOrderingState(const OrderingState &state);
    void acceptDrop(const QList<int> &rows, int p);
    void showOptionStates();
    void showHideButtonLabel();
    void openContextMenu(const QPoint &pos);
    QString explanatoryText(bool stopDialogOnClick) const;

    void reloadHosts();
    void openHostDialog(int editedIndex);
    void applyHost(int index, const RemoteHost &host);
    void storeHosts(const RemoteHosts &hosts, int selectRow);
    void showHosts(int selectRow);
    int selectedHostRow() const;
    void showHostButtons();
    void showHostMachines();
    void hostMachineChanged(QTableWidgetItem *item);

    SettingsStore &m_store;
    bool m_hostDrawsMenu = false;
    std::unique_ptr<Ui::Preferences> m_ui;
    std::unique_ptr<VMWindow> m_window;
    MachineTableModel *m_model = nullptr;
    QMenu *m_machineSettings = nullptr;
    QMenu *m_contextMenu = nullptr;
    QList<QAction *> m_optionActions;
    QAction *m_hideAction = nullptr;
    QStringList m_vmOptions;
    RemoteHosts m_hosts; // as stored
    QHash<QString, HostMachines> m_hostMachines; // by host key
    bool m_fillingHostMachines = false;
    void showLoginState(bool enabled);
    template <typename Work, typename Done> void askLoginHelper(Work work, Done done);

    StartAtLogin *m_startAtLogin = nullptr;
    UserPrompts *m_prompts = nullptr;
    int m_loginRuns = 0;
    // Last: its destruction waits for a helper still running.
    std::unique_ptr<QThreadPool> m_loginLane;
};
