#pragma once

#include <QLockFile>
#include <QString>

// Keeps Ostrel to one instance per user session: the first instance holds a
// lock file, later ones see it held and leave. A lock left by a crashed
// instance names a dead process and is taken over.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &lockPath);
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False only when a live instance holds the lock. When the lock cannot
    // be made at all (no writable folder), Ostrel runs unguarded rather
    // than not at all.
    bool tryAcquire();

    QString lockPath() const { return m_lock.fileName(); }

    // The session's lock: in the user's runtime folder, named after the
    // display and the settings file, so two X sessions of one user (or two
    // separate settings homes) each get their own instance.
    static QString defaultLockPath();
    static QString lockFileName(const QString &display, const QString &settingsPath);

private:
    QLockFile m_lock;
};
