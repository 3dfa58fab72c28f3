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
    QStringList wanted;
    QSet<QString> seen;
    for (const QString &file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        for (const QString &path : { folder, folder + QStringLiteral("/Logs") }) {
            if (!seen.contains(path)) {
                seen.insert(path);
                wanted.append(path);
            }
        }
    }
    m_wanted = wanted;
    const QStringList watched = m_watcher.directories();
    QStringList gone;
    for (const QString &path : watched) {
        if (!seen.contains(path))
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
    QStringList add;
    for (const QString &path : std::as_const(m_wanted)) {
        if (!watched.contains(path) && QFileInfo(path).isDir())
            add.append(path);
    }
    if (!add.isEmpty())
        m_watcher.addPaths(add);
}

void MachineLogWatcher::folderChanged()
{
    // A machine's first start makes its Logs/ folder; a moved machine
    // folder comes back under the same name.
    watchExisting();
    m_settle.start();
}
