#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class RemoteHostSource;
class VMMenuItem;

// The tray menu's submenu of one host: its machines as the host last listed
// them, marked as this computer's are, and one disabled line when the host
// cannot be reached. A stopped machine is one entry (it starts); a running
// one with a remote-desktop port offers "Connect" and "Stop…". It only
// shows and tells what was chosen; the controller decides.
class HostSubmenu : public QObject
{
    Q_OBJECT

public:
    // The icon for a state's image name, normal or highlighted.
    using IconFor = std::function<QImage(const QString &iconName, bool highlighted)>;
    // Whether a machine (by UUID) has a start, stop or check under way.
    using BusyFor = std::function<QString(const QString &uuid)>;

    HostSubmenu(RemoteHostSource &source, IconFor iconFor, QObject *parent = nullptr);
    ~HostSubmenu() override;

    RemoteHostSource &source() const { return m_source; }
    QMenu *menu() const { return m_menu.get(); }
    QAction *menuAction() const;
    // The disabled line: reading, no machines, or why the host is out of reach.
    QAction *statusLine() const { return m_statusLine; }
    QAction *hostKeyEntry() const { return m_hostKeyEntry; }
    VMMenuItem *entryOf(const QString &uuid) const { return m_entries.value(uuid.toLower()); }

    // Shows the source's machines and reach; busyText gives the tooltip of
    // a machine whose start, stop or check runs (empty: none runs).
    void showState(const BusyFor &busyText);

signals:
    // A machine's entry: start it when stopped, ask how to stop it when running.
    void machineChosen(const QString &uuid);
    void stopChosen(const QString &uuid);
    void connectChosen(const QString &uuid);
    void hostKeyCheckChosen();
    void aboutToShow();

private:
    VMMenuItem *makeEntry(const QString &uuid, const QString &name, bool withChoices);

    RemoteHostSource &m_source;
    IconFor m_iconFor;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_statusLine = nullptr;
    QAction *m_hostKeyEntry = nullptr;
    // By lowercase UUID.
    QHash<QString, VMMenuItem *> m_entries;
};
