/*
 * Merges two sources of change into one delayed signal: the worker's events from the machines'
 * folders, and a watch for a settings file that does not exist yet. The worker lives on its own
 * thread, so lists go to it and its signals come back through event queues; only watchedFolders()
 * calls it directly, relying on the worker's lock.
 */
#include "MachineLogWatcher.h"

#include <QDir>
#include <QFileInfo>

MachineLogWatcher::MachineLogWatcher(QObject *parent)
    : MachineLogWatcher(FolderWatchWorker::AddWatch(), parent)
{
}

MachineLogWatcher::MachineLogWatcher(FolderWatchWorker::AddWatch addWatch, QObject *parent)
    : QObject(parent)
    , m_worker(new FolderWatchWorker(std::move(addWatch)))
{
    // Each change restarts the timer, so a burst gives one signal, 200 ms after its last change:
    // changes at 0, 150 and 300 ms give one at 500 ms.
    m_settle.setSingleShot(true);
    m_settle.setInterval(200);
    connect(&m_settle, &QTimer::timeout, this, &MachineLogWatcher::machinesMayHaveChanged);
    m_thread.setObjectName(QStringLiteral("folder watch"));
    m_worker->moveToThread(&m_thread);
    // Deletes the worker on its own thread as that ends, which is where its socket notifier must
    // be destroyed.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &FolderWatchWorker::changed, this, [this] { m_settle.start(); });
    connect(
        m_worker, &FolderWatchWorker::updated, this, [this](int, int unwatched, bool limitReached) {
            m_unwatched = unwatched;
            m_limitReached = limitReached;
            emit watchesUpdated();
        });
    connect(&m_settingsWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchSettingsFile();
        m_settle.start();
    });
    // Only the thread's own stack, not the default 8 MB of address space.
    m_thread.setStackSize(256 * 1024);
    m_thread.start(QThread::LowPriority);
}

MachineLogWatcher::~MachineLogWatcher()
{
    // A long first pass stops at the next folder.
    m_thread.requestInterruption();
    m_thread.quit();
    // A QThread must not be destroyed while it still runs.
    m_thread.wait();
}

void MachineLogWatcher::setMachineFiles(const QStringList &files)
{
    // The list is shared with the caller's, not copied.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, files] { worker->setMachineFiles(files); },
        Qt::QueuedConnection);
}

QStringList MachineLogWatcher::watchedFolders() const
{
    return m_worker->watchedFolders();
}

void MachineLogWatcher::setSettingsFile(const QString &path)
{
    m_settingsFile = path;
    watchSettingsFile();
}

QString MachineLogWatcher::settingsFolderWatched() const
{
    return m_settingsWatch.directories().value(0);
}

// Watches the nearest existing folder above a missing settings file, and nothing once the file
// exists. With only ~/.config there, ~/.config/VirtualBox/VirtualBox.xml leads to a watch on
// ~/.config; when VirtualBox/ appears in it, the next call moves the watch down.
void MachineLogWatcher::watchSettingsFile()
{
    QString wanted;
    if (!m_settingsFile.isEmpty() && !QFileInfo::exists(m_settingsFile)) {
        QDir folder = QFileInfo(m_settingsFile).absoluteDir();
        while (!folder.exists() && !folder.isRoot())
            folder.setPath(QFileInfo(folder.absolutePath()).absolutePath());
        wanted = folder.absolutePath();
    }
    const QStringList watched = m_settingsWatch.directories();
    if (watched.value(0) == wanted && watched.size() <= 1)
        return;
    if (!watched.isEmpty())
        m_settingsWatch.removePaths(watched);
    if (!wanted.isEmpty())
        m_settingsWatch.addPath(wanted);
}
