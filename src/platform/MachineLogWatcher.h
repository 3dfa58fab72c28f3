#pragma once

#include "FolderWatchWorker.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

// Learns of machines starting and stopping outside Ostrel without asking
// VirtualBox: a starting machine opens a fresh Logs/VBox.log in its folder
// (the older logs are renamed), and every change of state (start, stop,
// save) is saved into the machine's settings file there, written beside it
// and renamed over it. Both folders are watched for entries coming, going
// or being renamed; writes into an open log are not seen, so a running
// machine costs no wake-ups. A burst of changes gives one signal.
//
// The watches are added on a thread of its own. Past the system's limit on
// watches, the first refusal ends the asking, once said in the log: the
// machines left unwatched are kept current by the menu's refresh as it
// opens.
class MachineLogWatcher : public QObject
{
    Q_OBJECT

public:
    explicit MachineLogWatcher(QObject *parent = nullptr);
    // Tests stand in for inotify_add_watch (a system that refuses after N).
    explicit MachineLogWatcher(FolderWatchWorker::AddWatch addWatch, QObject *parent = nullptr);
    ~MachineLogWatcher() override;

    // The machines' settings files; their folders and Logs/ folders are
    // watched, those that do not exist yet once their parent shows them.
    void setMachineFiles(const QStringList &files);
    // VirtualBox's settings file: while it does not exist (no VirtualBox
    // yet), the nearest folder on its way that does is watched, so that
    // its coming is seen. One folder, on this thread.
    void setSettingsFile(const QString &path);
    // That folder; empty while the file is there.
    QString settingsFolderWatched() const;
    // The folders watched now (asked of the watch thread).
    QStringList watchedFolders() const;
    // As of the last watchesUpdated().
    int unwatchedMachineFolders() const { return m_unwatched; }
    bool limitReached() const { return m_limitReached; }
    // How long a burst may last before the one signal; milliseconds.
    void setSettleTime(int ms) { m_settle.setInterval(ms); }

signals:
    void machinesMayHaveChanged();
    // The watches now follow the last list of files (as far as the limit
    // allows).
    void watchesUpdated();

private:
    QThread m_thread;
    FolderWatchWorker *m_worker = nullptr;
    QTimer m_settle;
    int m_unwatched = 0;
    bool m_limitReached = false;
    QString m_settingsFile;
    QFileSystemWatcher m_settingsWatch;
    void watchSettingsFile();
};
