#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class QSocketNotifier;

// The inotify side of MachineLogWatcher, on a thread of its own: the
// watches of ten thousand machines' folders take a noticeable time to add,
// and a folder on a network file system may take long to look up. Kept by
// machine index rather than by path, so that no second list of paths is
// held and a new list of machines is compared in linear time.
class FolderWatchWorker : public QObject
{
    Q_OBJECT

public:
    // inotify_add_watch's form, so that tests can stand in for the system.
    using AddWatch = std::function<int(int fd, const char *path, std::uint32_t mask)>;

    explicit FolderWatchWorker(AddWatch addWatch);
    ~FolderWatchWorker() override;

    // On the worker's thread: watch each file's folder and its Logs/, all
    // the folders before any Logs/, until the system refuses a watch.
    void setMachineFiles(const QStringList &files);
    // From any thread.
    QStringList watchedFolders() const;

signals:
    // Something changed in a watched folder.
    void changed();
    // The watches match the last list, or the system's limit was reached.
    void updated(int watched, int unwatched, bool limitReached);

private:
    struct Watch
    {
        qsizetype index = 0;
        bool logs = false;
    };

    void readEvents();
    QString folderOf(qsizetype index) const;
    QString pathOf(const Watch &watch) const;
    // False when the system refuses: no further watch is asked for.
    bool add(qsizetype index, bool logs);
    void forget(int wd);
    void report();

    AddWatch m_addWatch;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QStringList m_files;
    // Per machine index: its folder's and its Logs/ folder's watch, or -1.
    // A folder that two machines share is watched for the first only.
    std::vector<int> m_folderWatch;
    std::vector<int> m_logsWatch;
    std::vector<bool> m_duplicate;
    QHash<int, Watch> m_watches;
    bool m_limitReached = false;
    bool m_limitLogged = false;
    mutable QMutex m_lock; // m_watches and m_files, for watchedFolders()
};
