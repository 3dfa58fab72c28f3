#include "SingleInstance.h"

#include "core/SettingsStore.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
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

SingleInstance::~SingleInstance() = default;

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
    if (path.isEmpty() || !m_lock.isLocked())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a dead instance.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

// One line, one word; anything else, or nothing within a short time, is
// dropped without an answer.
void SingleInstance::serve(QLocalSocket *socket)
{
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, drop);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > MaxWordLength)
                drop();
            return;
        }
        QByteArray word = socket->readLine(MaxWordLength + 2);
        if (!word.endsWith('\n') || socket->bytesAvailable() > 0) {
            drop();
            return;
        }
        word.chop(1);
        if (!isValidWord(word)) {
            drop();
            return;
        }
        socket->write("ok\n");
        socket->disconnectFromServer();
        emit requestReceived(QString::fromLatin1(word));
    });
}

bool SingleInstance::sendRequest(const QString &word, int timeoutMs) const
{
    const QString path = socketPath();
    const QByteArray bytes = word.toLatin1();
    if (path.isEmpty() || !isValidWord(bytes))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // The holder may have taken the lock a moment ago and not listen yet.
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(bytes + '\n');
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
        return false;
    QByteArray answer;
    while (!answer.contains('\n')
        && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        answer += socket.read(8);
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
