#include "FolderWatchWorker.h"

#include <QByteArray>
#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Entries coming, going or renamed, and the folder itself going; not writes
// into files, so that a running machine's log costs no wake-ups.
constexpr std::uint32_t folderEvents
    = IN_ATTRIB | IN_MOVE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

const QString logsName = QStringLiteral("Logs");

} // namespace

FolderWatchWorker::FolderWatchWorker(AddWatch addWatch)
    : m_addWatch(std::move(addWatch))
{
    if (!m_addWatch)
        m_addWatch = [](int fd, const char *path, std::uint32_t mask) {
            return ::inotify_add_watch(fd, path, mask);
        };
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        qWarning("Ostrel: cannot watch the machines' folders (%s); starts and stops made "
                 "elsewhere are seen when the menu opens.",
            qPrintable(qt_error_string(errno)));
}

FolderWatchWorker::~FolderWatchWorker()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

QString FolderWatchWorker::folderOf(qsizetype index) const
{
    const QString &file = m_files.at(index);
    return file.left(file.lastIndexOf(QLatin1Char('/')));
}

QString FolderWatchWorker::pathOf(const Watch &watch) const
{
    const QString folder = folderOf(watch.index);
    return watch.logs ? folder + QLatin1Char('/') + logsName : folder;
}

QStringList FolderWatchWorker::watchedFolders() const
{
    QMutexLocker locker(&m_lock);
    QStringList folders;
    folders.reserve(m_watches.size());
    for (const Watch &watch : m_watches)
        folders.append(pathOf(watch));
    return folders;
}

bool FolderWatchWorker::add(qsizetype index, bool logs)
{
    if (m_limitReached || m_fd < 0)
        return false;
    const QString path = logs ? folderOf(index) + QLatin1Char('/') + logsName : folderOf(index);
    const int wd = m_addWatch(m_fd, QFile::encodeName(path).constData(), folderEvents);
    if (wd < 0) {
        // Past the system's limit (fs.inotify.max_user_watches) every
        // further request fails alike: stop asking. A missing folder is
        // no failure: a Logs/ folder is seen when its machine's folder
        // shows it.
        if (errno == ENOSPC || errno == ENOMEM) {
            m_limitReached = true;
            return false;
        }
        return true;
    }
    QMutexLocker locker(&m_lock);
    // The same folder twice gives the same watch.
    if (!m_watches.contains(wd))
        m_watches.insert(wd, Watch { index, logs });
    (logs ? m_logsWatch : m_folderWatch)[size_t(index)] = wd;
    return true;
}

void FolderWatchWorker::forget(int wd)
{
    QMutexLocker locker(&m_lock);
    const auto found = m_watches.constFind(wd);
    if (found == m_watches.constEnd())
        return;
    (found->logs ? m_logsWatch : m_folderWatch)[size_t(found->index)] = -1;
    m_watches.erase(found);
}

void FolderWatchWorker::setMachineFiles(const QStringList &files)
{
    if (m_fd >= 0 && !m_notifier) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
        connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatchWorker::readEvents);
    }
    if (files != m_files) {
        // Which folder each new index has; a folder two files share counts
        // for the first.
        QHash<QString, qsizetype> indexOf;
        indexOf.reserve(files.size());
        std::vector<bool> duplicate(size_t(files.size()), false);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString &file = files.at(i);
            const QString folder = file.left(file.lastIndexOf(QLatin1Char('/')));
            duplicate[size_t(i)] = indexOf.contains(folder);
            if (!duplicate[size_t(i)])
                indexOf.insert(folder, i);
        }
        std::vector<int> folderWatch(size_t(files.size()), -1);
        std::vector<int> logsWatch(size_t(files.size()), -1);
        QHash<int, Watch> kept;
        QList<int> gone;
        for (auto watch = m_watches.cbegin(); watch != m_watches.cend(); ++watch) {
            const auto found = indexOf.constFind(folderOf(watch->index));
            if (found == indexOf.constEnd()) {
                gone.append(watch.key());
                continue;
            }
            kept.insert(watch.key(), Watch { *found, watch->logs });
            (watch->logs ? logsWatch : folderWatch)[size_t(*found)] = watch.key();
        }
        for (int wd : std::as_const(gone))
            ::inotify_rm_watch(m_fd, wd);
        QMutexLocker locker(&m_lock);
        m_files = files;
        m_watches = kept;
        m_folderWatch = std::move(folderWatch);
        m_logsWatch = std::move(logsWatch);
        m_duplicate = std::move(duplicate);
    }
    // The folders first: each one alone tells of its machine's starts and
    // stops (the settings file is saved at each). A Logs/ folder is then
    // watched where it exists; one made later is seen in its folder.
    for (int pass = 0; pass < 2; ++pass) {
        const bool logs = pass == 1;
        for (qsizetype i = 0; i < m_files.size() && !m_limitReached; ++i) {
            if (QThread::currentThread()->isInterruptionRequested())
                return;
            if (m_duplicate[size_t(i)] || (logs ? m_logsWatch : m_folderWatch)[size_t(i)] >= 0)
                continue;
            // A missing Logs/ is waited for in its watched folder.
            if (logs && m_folderWatch[size_t(i)] < 0)
                continue;
            add(i, logs);
        }
    }
    report();
}

void FolderWatchWorker::report()
{
    qsizetype wanted = 0;
    for (qsizetype i = 0; i < m_files.size(); ++i)
        wanted += m_duplicate[size_t(i)] ? 0 : 1;
    qsizetype watchedFolders = 0;
    for (const Watch &watch : std::as_const(m_watches))
        watchedFolders += watch.logs ? 0 : 1;
    const int unwatched = int(wanted - watchedFolders);
    if (m_limitReached && !m_limitLogged) {
        m_limitLogged = true;
        qWarning("Ostrel: the system's limit on folder watches (fs.inotify.max_user_watches) "
                 "was reached after %d folders; %d machines' folders are not watched. Their "
                 "starts and stops made elsewhere are seen when the menu opens.",
            int(m_watches.size()), unwatched);
    }
    emit updated(int(m_watches.size()), unwatched, m_limitReached);
}

void FolderWatchWorker::readEvents()
{
    alignas(inotify_event) char buffer[16384];
    bool seen = false;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const auto found = m_watches.constFind(event->wd);
            if (found == m_watches.constEnd())
                continue; // a watch already given up
            const Watch watch = *found;
            seen = true;
            if (event->mask & IN_IGNORED) {
                // The folder is gone; the next list of machines looks again.
                forget(event->wd);
                continue;
            }
            if (event->mask & IN_MOVE_SELF) {
                // The watch would follow the folder to its new name.
                ::inotify_rm_watch(m_fd, event->wd);
                forget(event->wd);
                continue;
            }
            if (!watch.logs && (event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR)
                && event->len > 0 && QLatin1String(event->name) == logsName
                && m_logsWatch[size_t(watch.index)] < 0) {
                add(watch.index, true);
                if (m_limitReached && !m_limitLogged)
                    report();
            }
        }
    }
    if (seen)
        emit changed();
}
