#include "SingleInstance.h"

#include "core/SettingsStore.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// A folder only this user can write; empty when there is none.
QString runtimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    const QString fallback = QDir::tempPath() + QStringLiteral("/ostrel-%1").arg(::geteuid());
    QDir().mkpath(fallback);
    // Another user could have made it first to block or fool us.
    const QFileInfo info(fallback);
    if (!info.isDir() || info.ownerId() != ::geteuid())
        return QString();
    QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return fallback;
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

QString currentDisplay()
{
    const QString x11 = qEnvironmentVariable("DISPLAY");
    return x11.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : x11;
}
} // namespace

SingleInstance::SingleInstance(const QString &lockPath, QObject *parent)
    : QObject(parent)
    , m_lock(lockPath)
{
    // Only a dead owner makes a lock stale: a live instance may run for weeks.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_listener < 0)
        return;
    delete m_listening;
    ::close(m_listener);
    ::unlink(QFile::encodeName(socketPath()).constData());
}

QString SingleInstance::socketPath() const
{
    QString path = m_lock.fileName();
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
    if (m_listener >= 0 || !m_lock.isLocked() || !socketAddress(path, &address))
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
            if (client->received.size() > MaxWordLength)
                drop();
            return;
        }
        const QByteArray word = client->received.left(end);
        if (end != client->received.size() - 1 || !isValidWord(word)) {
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
    if (m_lock.isLocked() || m_lock.tryLock(0))
        return true;
    return m_lock.error() != QLockFile::LockFailedError;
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

QString SingleInstance::defaultLockPath()
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/')
        + lockFileName(currentDisplay(), SettingsStore::defaultJsonPath());
}
