#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

// Learns of machines starting and stopping outside Ostrel without asking
// VirtualBox: a starting machine opens a fresh Logs/VBox.log in its folder
// (the older logs are renamed), and every change of state (start, stop,
// save) is saved into the machine's settings file there, written beside it
// and renamed over it. Both folders are watched for entries coming, going
// or being renamed; writes into an open log are not seen, so a running
// machine costs no wake-ups. A burst of changes gives one signal.
class MachineLogWatcher : public QObject
{
    Q_OBJECT

public:
    explicit MachineLogWatcher(QObject *parent = nullptr);

    // The machines' settings files; their folders and Logs/ folders are
    // watched, those that do not exist yet once their parent shows them.
    void setMachineFiles(const QStringList &files);
    QStringList watchedFolders() const;
    // How long a burst may last before the one signal; milliseconds.
    void setSettleTime(int ms) { m_settle.setInterval(ms); }

signals:
    void machinesMayHaveChanged();

private:
    void folderChanged();
    // Watches the wanted folders that exist, and no others.
    void watchExisting();
    // Each machine's folder and its Logs/.
    QSet<QString> wantedFolders() const;

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QStringList m_files;
};
