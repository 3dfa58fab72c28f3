/*
 * Runs dbus-daemon as a direct child and takes the bus address from the first line it prints, so
 * start() must succeed before address() is of use. The destructor ends the daemon while its socket
 * folder still exists.
 */
#include "SessionBus.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>

SessionBus::~SessionBus()
{
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(3000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(3000);
        }
    }
}

bool SessionBus::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
}

bool SessionBus::start(const QProcessEnvironment &environment, QString *error)
{
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(environment);
    m_daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // --nofork keeps the daemon as this QProcess's own child, so state() and terminate() act on
    // it. With unix:dir= it picks the socket name itself, so the address is known only from its
    // output.
    m_daemon->start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
            QStringLiteral("--print-address=1"),
            QStringLiteral("--address=unix:dir=") + m_dir.path() });
    // It prints its address once it listens.
    QByteArray line;
    const QDeadlineTimer deadline(15000);
    // Reads in slices of 100 ms, as the line may come in pieces, and gives up early if the daemon
    // exits.
    while (!line.contains('\n') && !deadline.hasExpired()
        && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->waitForReadyRead(100);
        line += m_daemon->readAllStandardOutput();
    }
    m_address = QString::fromLocal8Bit(line).trimmed();
    if (m_address.isEmpty() && error)
        *error = QStringLiteral("dbus-daemon did not start: ")
            + QString::fromLocal8Bit(m_daemon->readAllStandardError());
    return !m_address.isEmpty();
}
