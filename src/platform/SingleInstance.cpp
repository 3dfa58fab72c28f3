#include "SingleInstance.h"

#include "SettingsStore.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Why folder cannot hold the lock and socket; empty when it can. The runtime
// folder must be exactly 0700 as XDG requires; a folder of our own is
// enough when no one else can write to it.
QString folderProblem(const QString &folder, bool followLink, bool exactlyPrivate)
{
    struct stat info = {};
    const QByteArray path = nativePath(folder);
    if ((followLink ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("a symbolic link");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("owned by user %1").arg(info.st_uid);
    const mode_t mode = info.st_mode & 07777;
    if (exactlyPrivate ? mode != S_IRWXU : (mode & S_IRWXU) != S_IRWXU || (mode & 022) != 0)
        return QStringLiteral("mode %1").arg(mode, 4, 8, QLatin1Char('0'));
    return QString();
}

// The folder the fallback is made in: others must not be able to swap it
// for something else once it passed its checks.
QString baseProblem(const QString &base)
{
    struct stat info = {};
    if (::stat(nativePath(base).constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder");
    if ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0)
        return QStringLiteral("others may rename what is in it");
    return QString();
}

bool socketAddress(const QString &path, sockaddr_un *address)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(address, 0, sizeof *address);
    if (encoded.isEmpty() || encoded.size() >= qsizetype(sizeof address->sun_path))
        return false;
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// Until fd is ready for events; false when the deadline passes first.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    pollfd entry { fd, events, 0 };
    while (true) {
        const int ready = ::poll(&entry, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

QString ownedBy(uid_t owner)
{
    return QStringLiteral("owned by user %1").arg(owner);
}

QString currentDisplay()
{
    const QString x11 = qEnvironmentVariable("DISPLAY");
    return x11.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : x11;
}
} // namespace

SingleInstance::SingleInstance(const QString &lockPath, QObject *parent)
    : QObject(parent)
    , m_lockPath(lockPath)
{
}

SingleInstance::~SingleInstance()
{
    if (m_listener >= 0) {
        delete m_listening;
        ::close(m_listener);
        ::unlink(nativePath(socketPath()).constData());
    }
    release();
}

void SingleInstance::release()
{
    if (m_lockFd < 0)
        return;
    // Removed while still held: a start that opened this file meanwhile
    // finds it gone once it has the lock, and tries again.
    ::unlink(nativePath(m_lockPath).constData());
    ::close(m_lockFd);
    m_lockFd = -1;
}

QString SingleInstance::socketPath() const
{
    QString path = m_lockPath;
    if (path.isEmpty())
        return QString();
    if (path.endsWith(QLatin1String(".lock")))
        path.chop(5);
    return path + QStringLiteral(".socket");
}

bool SingleInstance::isValidWord(const QByteArray &word)
{
    if (word.isEmpty() || word.size() > MaxWordLength)
        return false;
    for (const char c : word) {
        if (!((c >= 'a' && c <= 'z') || c == '-'))
            return false;
    }
    return true;
}

bool SingleInstance::listen()
{
    const QString path = socketPath();
    sockaddr_un address;
    if (m_listener >= 0 || m_lockFd < 0 || !socketAddress(path, &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // We hold the lock, so a socket file left here belongs to a dead instance.
    ::unlink(address.sun_path);
    // Only its owner may connect: the mode is set before anyone can.
    const mode_t mask = ::umask(0077);
    const bool bound
        = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_listening = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listening, &QSocketNotifier::activated, this, &SingleInstance::acceptAll);
    return true;
}

void SingleInstance::acceptAll()
{
    while (true) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // The folder is private already; a peer of another user is not served.
        ucred peer {};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0
            || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        serve(fd);
    }
}

// One line, one word; anything else, or nothing within a short time, is
// dropped without an answer.
void SingleInstance::serve(int fd)
{
    struct Client
    {
        int fd = -1;
        QByteArray received;
    };
    auto client = std::make_shared<Client>();
    client->fd = fd;
    auto *reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    // Once only: the time limit may come after an answer.
    const auto drop = [reader, client] {
        if (client->fd < 0)
            return;
        reader->setEnabled(false);
        reader->deleteLater();
        ::close(client->fd);
        client->fd = -1;
    };
    QTimer::singleShot(2000, reader, drop);
    connect(reader, &QSocketNotifier::activated, this, [this, client, drop] {
        char chunk[MaxWordLength + 2];
        const ssize_t got = ::read(client->fd, chunk, sizeof chunk);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            drop();
            return;
        }
        client->received.append(chunk, got);
        const qsizetype end = client->received.indexOf('\n');
        if (end < 0) {
            if (client->received.size() > MaxWordLength) {
                qWarning("Ostrel: refused a request on %s: longer than %d bytes",
                    qPrintable(socketPath()), MaxWordLength);
                drop();
            }
            return;
        }
        const QByteArray word = client->received.left(end);
        if (end != client->received.size() - 1 || !isValidWord(word)
            || !m_acceptedWords.contains(QString::fromLatin1(word))) {
            // Printable or not, the log shows it as text cannot fool it.
            qWarning("Ostrel: refused a request on %s: %s", qPrintable(socketPath()),
                client->received.left(MaxWordLength).toPercentEncoding(" -").constData());
            drop();
            return;
        }
        // Three bytes into a fresh socket's empty buffer: it never blocks.
        [[maybe_unused]] const ssize_t sent = ::send(client->fd, "ok\n", 3, MSG_NOSIGNAL);
        drop();
        emit requestReceived(QString::fromLatin1(word));
    });
}

bool SingleInstance::sendRequest(const QString &word, int timeoutMs) const
{
    const QByteArray line = word.toLatin1() + '\n';
    sockaddr_un address;
    if (!isValidWord(word.toLatin1()) || !socketAddress(socketPath(), &address))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    int fd = -1;
    const auto closing = qScopeGuard([&fd] {
        if (fd >= 0)
            ::close(fd);
    });
    // The holder may have taken the lock a moment ago and not listen yet.
    while (true) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        ::close(fd);
        fd = -1;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    qsizetype written = 0;
    while (written < line.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t sent
            = ::send(fd, line.constData() + written, size_t(line.size() - written), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        written += qMax<ssize_t>(0, sent);
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 8) {
        if (!waitFor(fd, POLLIN, deadline))
            return false;
        char chunk[8];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            break;
        answer.append(chunk, qMax<ssize_t>(0, got));
    }
    return answer == "ok\n";
}

bool SingleInstance::tryAcquire()
{
    if (m_lockFd >= 0)
        return true;
    if (m_lockPath.isEmpty()) {
        m_problem = QStringLiteral("no private folder for the instance lock could be had");
        return true;
    }
    const QByteArray path = nativePath(m_lockPath);
    const auto unguarded = [this](const QString &why) {
        qWarning("Ostrel: cannot use the lock %s (%s); running without the check for another "
                 "instance.",
            qPrintable(m_lockPath), qPrintable(why));
        m_problem = QStringLiteral("%1: %2").arg(m_lockPath, why);
        return true;
    };
    const auto errorText = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    // Another user who owns the folder, or the file, could hold the lock for
    // us or take it away; root could even take it silently.
    struct stat folder = {};
    const QString folderPath = QFileInfo(m_lockPath).absolutePath();
    if (::stat(nativePath(folderPath).constData(), &folder) == 0 && folder.st_uid != ::geteuid())
        return unguarded(QStringLiteral("its folder is owned by user %1").arg(folder.st_uid));
    // A few rounds: each repair or lost race ends one.
    for (int round = 0; round < 8; ++round) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int error = errno;
            struct stat found = {};
            if (::lstat(path.constData(), &found) != 0)
                return unguarded(errorText(error));
            // The folder is ours alone, so what sits at the lock's name is
            // ours too. A link (followed by no one) goes; a file we may not
            // open is made openable: its holder, if any, keeps its lock.
            if (S_ISLNK(found.st_mode)) {
                ::unlink(path.constData());
                continue;
            }
            if (found.st_uid != ::geteuid())
                return unguarded(ownedBy(found.st_uid));
            if (S_ISREG(found.st_mode) && error == EACCES && ::chmod(path.constData(), 0600) == 0)
                continue;
            return unguarded(errorText(error));
        }
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return unguarded(QStringLiteral("not a plain file"));
        }
        if (opened.st_uid != ::geteuid()) {
            ::close(fd);
            return unguarded(ownedBy(opened.st_uid));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return false;
            if (error == EINTR)
                continue;
            return unguarded(errorText(error));
        }
        // The holder that just left removed the file it held: this lock is
        // on nothing anyone else can find.
        struct stat current = {};
        if (::lstat(path.constData(), &current) != 0 || current.st_dev != opened.st_dev
            || current.st_ino != opened.st_ino) {
            ::close(fd);
            continue;
        }
        // A file we could open only by privilege is made ours again.
        if (opened.st_uid == ::geteuid() && (opened.st_mode & 07777) != 0600) {
            [[maybe_unused]] const int changed = ::fchmod(fd, 0600);
        }
        // For people looking at the file only: the lock itself is the proof.
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written
                = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
        }
        m_lockFd = fd;
        m_problem.clear();
        return true;
    }
    return unguarded(QStringLiteral("it keeps changing"));
}

QString SingleInstance::lockFileName(const QString &display, const QString &settingsPath)
{
    QString readable = display;
    for (QChar &c : readable) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    }
    const QByteArray key = (display + QLatin1Char('\n') + settingsPath).toUtf8();
    const QByteArray hash
        = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("ostrel-%1-%2.lock").arg(readable, QString::fromLatin1(hash));
}

QString SingleInstance::privateFolder(const QString &runtimeDir, const QString &fallbackBase)
{
    // The user's runtime folder, when it is what it should be; relative
    // paths are ignored, as XDG says.
    if (!runtimeDir.isEmpty()) {
        const QString problem = QDir::isAbsolutePath(runtimeDir)
            ? folderProblem(runtimeDir, true, true)
            : QStringLiteral("not an absolute path");
        if (problem.isEmpty())
            return QDir::cleanPath(runtimeDir);
        qWarning("Ostrel: the runtime folder %s is not private (%s); using a folder of its own.",
            qPrintable(runtimeDir), qPrintable(problem));
    }
    const QString folder
        = QDir::cleanPath(fallbackBase + QStringLiteral("/ostrel-%1").arg(::geteuid()));
    QString problem = QDir::isAbsolutePath(fallbackBase) ? baseProblem(fallbackBase)
                                                         : QStringLiteral("no temporary folder");
    // mkdir never follows a link planted at the name; whatever was there
    // already is checked as found, never changed.
    if (problem.isEmpty() && ::mkdir(nativePath(folder).constData(), S_IRWXU) != 0
        && errno != EEXIST)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    if (problem.isEmpty())
        problem = folderProblem(folder, false, false);
    if (problem.isEmpty())
        return folder;
    qWarning("Ostrel: %s is not a private folder (%s); running without the check for another "
             "instance.",
        qPrintable(folder), qPrintable(problem));
    return QString();
}

QString SingleInstance::defaultLockPath()
{
    const QString folder = privateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/')
        + lockFileName(currentDisplay(), SettingsStore::defaultJsonPath());
}
