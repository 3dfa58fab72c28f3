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
    QSet<QString> wanted;
    wanted.reserve(files.size() * 2);
    for (const QString &file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        wanted.insert(folder + QStringLiteral("/Logs"));
        wanted.insert(folder);
    }
    const QStringList watched = m_watcher.directories();
    QStringList gone;
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            gone.append(path);
    }
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    watchExisting();
}

QStringList MachineLogWatcher::watchedFolders() const
{
    return m_watcher.directories();
}

void MachineLogWatcher::watchExisting()
{
    const QStringList watched = m_watcher.directories();
    const QSet<QString> known(watched.begin(), watched.end());
    QSet<QString> add;
    for (const QString &file : std::as_const(m_files)) {
        const QString folder = QFileInfo(file).absolutePath();
        for (const QString &path : { folder, folder + QStringLiteral("/Logs") }) {
            if (!known.contains(path) && !add.contains(path) && QFileInfo(path).isDir())
                add.insert(path);
        }
    }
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
