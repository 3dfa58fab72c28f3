#include "JsonSettingsFile.h"

#include "JsonSettingsFormat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errorText(int error)
{
    return qt_error_string(error);
}

// Why a file that is not a regular file cannot be the settings.
QString kindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return QCoreApplication::translate("JsonSettingsFile", "it is a folder");
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("JsonSettingsFile", "it is a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("JsonSettingsFile", "it is a device");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("JsonSettingsFile", "it is a socket");
    return QCoreApplication::translate("JsonSettingsFile", "it is not a regular file");
}

QString tooBigText()
{
    return QCoreApplication::translate("JsonSettingsFile", "it is larger than %1 MB")
        .arg(JsonSettingsFormat::maxBytes >> 20);
}

qint64 modifiedNs(const struct stat &info)
{
#ifdef Q_OS_MACOS
    return qint64(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
#else
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
}

// Every name in the folder. Name filters are not used: they are matched by
// regular expressions, which load PCRE2 and its JIT for the life of the
// program (half a megabyte resident) for a folder of a few files.
QStringList entriesOf(const QDir &folder)
{
    return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// rename() that fails with EEXIST instead of replacing the target.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    // Without kernel support a check first: a race here could only lose a
    // copy made in the same instant, by another Ostrel.
    struct stat info = {};
    if (::lstat(to.constData(), &info) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

bool syncDescriptor(int fd, QString &error)
{
    int result = 0;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    // Some file systems cannot sync at all; that is not a failed write.
    if (result != 0 && errno != EINVAL && errno != ENOTSUP) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool syncFolder(const QString &folder, QString &error)
{
    const int fd = ::open(
        QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errorText(errno);
        return false;
    }
    const bool synced = syncDescriptor(fd, error);
    ::close(fd);
    return synced;
}

} // namespace

bool JsonSettingsFile::Stamp::operator==(const Stamp &other) const
{
    return exists == other.exists && device == other.device && inode == other.inode
        && size == other.size && modifiedNs == other.modifiedNs;
}

JsonSettingsFile::JsonSettingsFile(const QString &path)
    : m_path(path)
{
}

bool JsonSettingsFile::lockForWrite()
{
    if (m_lockFd >= 0)
        return true;
    const QString path = lockPath(m_path);
    QDir().mkpath(QFileInfo(m_path).path());
    const QByteArray native = QFile::encodeName(path);
    // Never through a link; a folder left at the name (by an old release)
    // locks as well as a file.
    int fd = ::open(native.constData(),
        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0 && errno == EISDIR)
        fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        qWarning("Settings lock %s: %s; saving without it", qPrintable(path),
            qPrintable(errorText(errno)));
        return false;
    }
    // Another writer holds it for one write: a few milliseconds, longer
    // only on a slow disk. Past the bound the save goes on unlocked.
    const QDeadlineTimer deadline(lockWaitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
            qWarning("Settings lock %s: %s; saving without it", qPrintable(path),
                errno == EWOULDBLOCK ? "held too long by another writer"
                                     : qPrintable(errorText(errno)));
            ::close(fd);
            return false;
        }
        QThread::msleep(2);
    }
    m_lockFd = fd;
    return true;
}

void JsonSettingsFile::unlock()
{
    // Closing drops the lock. The file stays: removing it would let two
    // writers lock two different files.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

QString JsonSettingsFile::brokenCopyPath(const QString &path, int number)
{
    return path + QStringLiteral(".broken-") + QString::number(number);
}

bool JsonSettingsFile::isLeftoverName(const QString &path, const QString &name)
{
    // QSaveFile's temporary names are the file name, a dot and six random
    // letters. Only names that mix case past the first letter count: an
    // all-lowercase, all-uppercase or capitalised suffix may be a word the
    // user chose ("broken", "backup", "Backup"). A random name looks like a
    // word one time in twenty; such a leftover stays, harmless.
    const QString base = QFileInfo(path).fileName() + QLatin1Char('.');
    if (!name.startsWith(base))
        return false;
    const QString suffix = name.mid(base.size());
    // Checked by hand, not with a regular expression (see entriesOf).
    const auto asciiLetter
        = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (suffix.size() != 6 || !std::all_of(suffix.cbegin(), suffix.cend(), asciiLetter))
        return false;
    bool laterUpper = false;
    bool lower = false;
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        lower = lower || suffix.at(i).isLower();
        laterUpper = laterUpper || (i > 0 && suffix.at(i).isUpper());
    }
    return lower && laterUpper;
}

JsonSettingsFile::Stamp JsonSettingsFile::currentStamp() const
{
    Stamp stamp;
    struct stat info = {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = modifiedNs(info);
    return stamp;
}

bool JsonSettingsFile::changedSinceLastAccess()
{
    return !(currentStamp() == m_stamp);
}

SettingsBackend::Loaded JsonSettingsFile::load()
{
    const QByteArray native = QFile::encodeName(m_path);
    m_unusableInPlace = false;
    // The type and size are checked before opening: opening a FIFO for
    // reading waits for a writer, and opening some devices has effects.
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            // No settings yet: no file, a dangling symbolic link, or a file
            // where a folder should be (which the first save reports).
            m_stamp = Stamp();
            return Loaded();
        }
        return unusable(errorText(errno));
    }
    if (!S_ISREG(info.st_mode))
        return unusable(kindText(info.st_mode));
    if (info.st_size > JsonSettingsFormat::maxBytes)
        return unusable(tooBigText());

    // Non-blocking all the same: the path may be swapped for a FIFO between
    // the check and the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return unusable(errorText(errno));
    QByteArray bytes;
    QString failure;
    if (::fstat(fd, &info) != 0) {
        failure = errorText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        failure = kindText(info.st_mode);
    } else {
        // One byte more than the cap tells a file that grew past it.
        bytes.resize(qsizetype(qMin<qint64>(info.st_size, JsonSettingsFormat::maxBytes) + 1));
        qsizetype filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failure = errorText(errno);
                break;
            }
            if (got == 0)
                break;
            filled += got;
            if (filled == bytes.size() && filled <= JsonSettingsFormat::maxBytes)
                bytes.resize(qMin<qsizetype>(bytes.size() * 2, JsonSettingsFormat::maxBytes + 1));
        }
        bytes.truncate(filled);
        if (failure.isEmpty() && bytes.size() > JsonSettingsFormat::maxBytes)
            failure = tooBigText();
    }
    ::close(fd);
    if (!failure.isEmpty())
        return unusable(failure);

    Loaded loaded;
    QString parseError;
    if (!JsonSettingsFormat::parse(bytes, loaded.values, &parseError))
        return unusable(
            QCoreApplication::translate("JsonSettingsFile", "it is not valid: %1").arg(parseError));
    m_stamp = Stamp();
    m_stamp.exists = true;
    m_stamp.device = info.st_dev;
    m_stamp.inode = info.st_ino;
    m_stamp.size = info.st_size;
    m_stamp.modifiedNs = modifiedNs(info);
    return loaded;
}

SettingsBackend::Loaded JsonSettingsFile::unusable(const QString &reason)
{
    // The store starts empty and its next save would replace the file: the
    // user's data is moved aside first, under a name no earlier copy has.
    SettingsProblem problem;
    problem.kind = SettingsProblem::Kind::Unreadable;
    problem.fileName = m_path;
    problem.reason = reason;
    m_unusableInPlace = !moveAside(problem.keptAs, problem.keepError);
    m_stamp = currentStamp();
    Loaded loaded;
    loaded.problem = problem;
    return loaded;
}

bool JsonSettingsFile::moveAside(QString &keptAs, QString &error)
{
    const QFileInfo file(m_path);
    const QString prefix = file.fileName() + QStringLiteral(".broken-");
    // After the highest number there is, so the copies stay in order.
    int next = 1;
    const QStringList names = entriesOf(file.dir());
    for (const QString &name : names) {
        if (!name.startsWith(prefix))
            continue;
        bool ok = false;
        const int number = name.mid(prefix.size()).toInt(&ok);
        if (ok && number >= next)
            next = number + 1;
    }
    const QByteArray from = QFile::encodeName(m_path);
    for (int number = next; number > 0 && number < next + 1000; ++number) {
        const QString copy = brokenCopyPath(m_path, number);
        if (renameNoReplace(from, QFile::encodeName(copy)) == 0) {
            keptAs = copy;
            return true;
        }
        if (errno != EEXIST) {
            error = errorText(errno);
            return false;
        }
    }
    error = errorText(EEXIST);
    return false;
}

void JsonSettingsFile::removeLeftovers() const
{
    const QFileInfo file(m_path);
    const QStringList names = entriesOf(file.dir());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &name : names) {
        if (!isLeftoverName(m_path, name))
            continue;
        const QByteArray native = QFile::encodeName(file.dir().filePath(name));
        // Only a regular file of ours with no other name: never a symbolic
        // link (unlink would not follow it anyway), a folder or a hard link.
        struct stat info = {};
        if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid() || info.st_nlink != 1
            || now - qint64(info.st_mtime) < leftoverAgeSeconds)
            continue;
        ::unlink(native.constData());
    }
}

bool JsonSettingsFile::save(const QVariantMap &values, QString &error)
{
    if (m_unusableInPlace) {
        QString keptAs;
        if (!moveAside(keptAs, error)) {
            error = QCoreApplication::translate(
                "JsonSettingsFile", "the unusable file could not be moved aside: %1")
                        .arg(error);
            return false;
        }
        m_unusableInPlace = false;
    }
    const QFileInfo file(m_path);
    if (!QDir().mkpath(file.path())) {
        error
            = QCoreApplication::translate("JsonSettingsFile", "the folder %1 could not be created")
                  .arg(file.path());
        return false;
    }
    removeLeftovers();
    // QSaveFile writes through a symbolic link: one that leads to a device
    // would have the device replaced (as root). The store moves such a file
    // aside when it re-reads; this catches one that appeared since.
    struct stat info = {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = kindText(info.st_mode);
        return false;
    }
    // QSaveFile writes a new file beside the old one and renames it over the
    // old one; through a symbolic link it writes the link's target. It is
    // opened unbuffered: a buffered write that fails at the flush (a full
    // disk) is not noticed by its commit, which would rename an empty file
    // over the settings.
    QSaveFile saving(m_path);
    if (!saving.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = saving.errorString();
        return false;
    }
    const QByteArray bytes = JsonSettingsFormat::serialize(values);
    if (saving.write(bytes) != bytes.size() || saving.error() != QFileDevice::NoError) {
        error = saving.errorString();
        saving.cancelWriting();
        return false;
    }
    // On disk before it replaces the old file; the commit's own sync ignores
    // errors.
    if (!syncDescriptor(saving.handle(), error)) {
        saving.cancelWriting();
        return false;
    }
    if (!saving.commit()) {
        error = saving.errorString();
        return false;
    }
    // The rename itself lasts once the folder is on disk too. The new file
    // is whole either way, so a failure here is only logged.
    QString folderError;
    const QString target = QFileInfo(m_path).canonicalFilePath();
    if (!syncFolder(QFileInfo(target.isEmpty() ? m_path : target).path(), folderError))
        qWarning(
            "Settings folder of %s not synced: %s", qPrintable(m_path), qPrintable(folderError));
    m_stamp = currentStamp();
    return true;
}
