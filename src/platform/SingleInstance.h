#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Keeps Ostrel to one instance per user session: the first instance holds a
// kernel lock (flock) on a file, later ones see it held and leave. The kernel
// drops the lock when its holder dies, however it dies, so whatever file a
// killed instance leaves behind never blocks the next start; the process id
// written into it is for people only.
// The holder also listens on a local socket beside the lock, so that a later
// start can ask it to show something before leaving. Plain POSIX sockets:
// Qt's local sockets would pull in Qt Network and its Kerberos and proxy
// libraries, a megabyte and more of a tray program's memory.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &lockPath, QObject *parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False only when a live instance holds the lock. When the lock cannot
    // be made at all (no writable folder), Ostrel runs unguarded rather
    // than not at all.
    bool tryAcquire();
    bool holdsLock() const { return m_lockFd >= 0; }

    // Starts taking requests; only for the lock's holder.
    bool listen();
    // Hands one request word to the holder; false when none answered in time.
    bool sendRequest(const QString &word, int timeoutMs = 3000) const;

    QString lockPath() const { return m_lockPath; }
    QString socketPath() const;

    // A request word: lower-case letters and '-', at most this long.
    static constexpr int MaxWordLength = 32;
    static bool isValidWord(const QByteArray &word);

    // The session's lock: in the user's runtime folder, named after the
    // display and the settings file, so two X sessions of one user (or two
    // separate settings homes) each get their own instance. Empty when no
    // private folder can be had: Ostrel then runs unguarded.
    static QString defaultLockPath();
    static QString lockFileName(const QString &display, const QString &settingsPath);

    // A folder only this user can write: runtimeDir when it is one (absolute,
    // ours, mode 0700), else <fallbackBase>/ostrel-<uid>, made when missing.
    // Empty, with a warning, when neither is; nothing found is ever changed.
    static QString privateFolder(const QString &runtimeDir, const QString &fallbackBase);

signals:
    void requestReceived(const QString &word);

private:
    void acceptAll();
    void serve(int fd);

    void release();

    QString m_lockPath;
    int m_lockFd = -1;
    int m_listener = -1;
    QSocketNotifier *m_listening = nullptr;
};
