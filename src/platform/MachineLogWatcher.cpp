#include "MachineLogWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

MachineLogWatcher::MachineLogWatcher(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(200);
    connect(&m_settle, &QTimer::timeout, this, &MachineLogWatcher::machinesMayHaveChanged);
    connect(
        &m_watcher, &QFileSystemWatcher::directoryChanged, this, &MachineLogWatcher::folderChanged);
}

void MachineLogWatcher::setMachineFiles(const QStringList &files)
{
    // The list itself is kept, shared with the caller's: the folders are
    // worked out when needed rather than held as a second list of strings.
    m_files = files;
    watchExisting();
}

QStringList MachineLogWatcher::watchedFolders() const
{
    return m_watcher.directories();
}

QSet<QString> MachineLogWatcher::wantedFolders() const
{
    QSet<QString> wanted;
    wanted.reserve(m_files.size() * 2);
    for (const QString &file : std::as_const(m_files)) {
        const QString folder = QFileInfo(file).absolutePath();
        wanted.insert(folder);
        wanted.insert(folder + QStringLiteral("/Logs"));
    }
    return wanted;
}

void MachineLogWatcher::watchExisting()
{
    const QSet<QString> wanted = wantedFolders();
    const QStringList watched = m_watcher.directories();
    QStringList gone;
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            gone.append(path);
    }
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    QSet<QString> add = wanted;
    add.subtract(QSet<QString>(watched.begin(), watched.end()));
    add.removeIf([](const QString &path) { return !QFileInfo(path).isDir(); });
    if (!add.isEmpty())
        m_watcher.addPaths(QStringList(add.begin(), add.end()));
}

void MachineLogWatcher::folderChanged()
{
    // A machine's first start makes its Logs/ folder; a moved machine
    // folder comes back under the same name.
    watchExisting();
    m_settle.start();
}
