#include "SingleInstance.h"

#include "core/SettingsStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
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

SingleInstance::SingleInstance(const QString &lockPath)
    : m_lock(lockPath)
{
    // Only a dead owner makes a lock stale: a live instance may run for weeks.
    m_lock.setStaleLockTime(0);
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
