#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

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
    // be used at all (no private folder, something else at its name, a file
    // or folder of another user), this is true without a lock and problem()
    // says why: the user decides whether to run unguarded.
    bool tryAcquire();
    bool holdsLock() const { return m_lockFd >= 0; }
    // Why the lock could not be used, naming its path; empty when it could.
    QString problem() const { return m_problem; }

    // The request words served; any other word is refused and logged.
    void setAcceptedWords(const QStringList &words) { m_acceptedWords = words; }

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
    QString m_problem;
    QStringList m_acceptedWords;
    int m_lockFd = -1;
    int m_listener = -1;
    QSocketNotifier *m_listening = nullptr;
};
