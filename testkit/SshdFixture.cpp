/*
 * Builds a throw-away SSH host in a temporary folder: the constructor makes the keys, the client
 * config and the remote home, then tries ports until start() sees sshd listening. Failures end up
 * in m_error, which isRunning() checks together with the process state. Each start() writes
 * sshd_config anew, and its SetEnv line sends logins to this fixture's home and simulator state.
 * The key methods rewrite files that ssh reads when it connects, while writeMachines() fills the
 * remote VirtualBox folder.
 */
#include "SshdFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
// An absolute path, because sshd refuses to run without one: it executes itself again for
// connections.
const char *const SshdProgram = "/usr/sbin/sshd";

QByteArray readAll(const QString &path)
{
    // A file that is missing or unreadable gives an empty array. The /proc scans below rely on
    // this, since a process may end between being listed and being read.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// The pids below a process, children first found through /proc.
QList<qint64> descendants(qint64 root)
{
    QHash<qint64, QList<qint64>> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const qint64 pid = it.fileName().toLongLong(&ok);
        if (!ok)
            continue;
        const QByteArray stat = readAll(it.filePath() + QStringLiteral("/stat"));
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        const qsizetype close = stat.lastIndexOf(')');
        // For "812 (sshd) S 700 ...", the text from close + 2 is "S 700 ...", so field 1 is the
        // parent, 700. A process that has gone gives an empty text and close is -1, so it is
        // skipped.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (close > 0 && fields.size() > 1)
            children[fields.at(1).toLongLong()].append(pid);
    }
    QList<qint64> found;
    // Walks the tree level by level. The root itself is not part of the result, and a parent comes
    // before its children.
    QList<qint64> queue { root };
    while (!queue.isEmpty()) {
        for (const qint64 child : children.value(queue.takeFirst())) {
            found.append(child);
            queue.append(child);
        }
    }
    return found;
}
// The processes that run with this environment entry: a remote tool whose
// connection ended is left to init, out of sshd's tree.
QList<qint64> processesWithEnvironment(const QByteArray &entry)
{
    QList<qint64> found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const qint64 pid = it.fileName().toLongLong(&ok);
        // Entries in environ are separated by NUL bytes and compared whole, so a longer path that
        // merely starts with the same text does not match.
        if (ok && readAll(it.filePath() + QStringLiteral("/environ")).split('\0').contains(entry))
            found.append(pid);
    }
    return found;
}
} // namespace

SshdFixture::SshdFixture()
{
    // Returning here leaves m_sim null, so sim() must not be called on a fixture without a folder.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QDir root(m_dir.path());
    // These folders are the ones the SetEnv line in start() names; a change to one must be made in
    // the other.
    root.mkpath(QStringLiteral("home/.config/VirtualBox"));
    root.mkpath(QStringLiteral("home/.local/share"));
    root.mkpath(QStringLiteral("home/run"));
    root.mkpath(QStringLiteral("sim-state"));
    root.mkpath(QStringLiteral("client"));
    // XDG_RUNTIME_DIR must be open to its owner only, and programs may refuse it otherwise.
    QFile::setPermissions(m_dir.path() + QStringLiteral("/home/run"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_sim = std::make_unique<SimControl>(simStateDir());
    const passwd *entry = ::getpwuid(::getuid());
    m_user = entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
    // sshd's privilege separation wants this folder when it runs as root.
    if (::getuid() == 0)
        QDir().mkpath(QStringLiteral("/run/sshd"));
    if (!makeKey(m_dir.path() + QStringLiteral("/hostkey"), QStringLiteral("ostrel-test-host"))
        || !makeKey(m_dir.path() + QStringLiteral("/client/id_ed25519"),
            QStringLiteral("ostrel-test-user")))
        return;
    QFile::copy(m_dir.path() + QStringLiteral("/client/id_ed25519.pub"),
        m_dir.path() + QStringLiteral("/authorized_keys"));
    // IdentitiesOnly keeps keys from a running agent out of the login, and the global known hosts
    // are shut off, so that only the test's own files decide the outcome.
    writeText(clientConfig(),
        QStringLiteral("Host *\n"
                       "  IdentityFile %1/client/id_ed25519\n"
                       "  IdentitiesOnly yes\n"
                       "  UserKnownHostsFile %2\n"
                       "  GlobalKnownHostsFile /dev/null\n"
                       "  LogLevel ERROR\n")
            .arg(m_dir.path(), knownHostsPath())
            .toUtf8());
    // Starts out empty: the host is unknown to the client until trustKey() is called.
    writeText(knownHostsPath(), QByteArray());
    // A random port from 20000 to 59999 may be taken, in which case start() fails and the next
    // round tries another. After 20 failures the last message stays in m_error.
    for (int attempt = 0; attempt < 20 && !isRunning(); ++attempt) {
        m_port = int(QRandomGenerator::global()->bounded(20000, 60000));
        start();
    }
}

SshdFixture::~SshdFixture()
{
    stop();
}

bool SshdFixture::makeKey(const QString &path, const QString &comment)
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
        { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
            QStringLiteral("-N"), QString(), QStringLiteral("-C"), comment, QStringLiteral("-f"),
            path });
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0) {
        m_error = QStringLiteral("ssh-keygen failed: ") + QString::fromUtf8(keygen.readAll());
        return false;
    }
    return true;
}

bool SshdFixture::start()
{
    const QString home = remoteHome();
    // The first arg() fills %1 with the port, so the five that follow fill %2 to %6 in order:
    // folder, user, home, VirtualBox home, simulator state.
    const QByteArray config
        = QStringLiteral("ListenAddress 127.0.0.1\n"
                         "Port %1\n"
                         "HostKey %2/hostkey\n"
                         "AuthorizedKeysFile %2/authorized_keys\n"
                         "AllowUsers %3\n"
                         "PidFile none\n"
                         // The throw-away folders sit in /tmp, which others may write.
                         "StrictModes no\n"
                         "UsePAM no\n"
                         "PasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\n"
                         "PermitRootLogin prohibit-password\n"
                         "UseDNS no\n"
                         "PrintMotd no\n"
                         "LogLevel VERBOSE\n"
                         "SetEnv HOME=%4 XDG_CONFIG_HOME=%4/.config XDG_DATA_HOME=%4/.local/share "
                         "XDG_RUNTIME_DIR=%4/run VBOX_USER_HOME=%5 OSTREL_SIM_STATE=%6\n")
              .arg(m_port)
              .arg(m_dir.path(), m_user, home, remoteVBoxHome(), simStateDir())
              .toUtf8();
    const QString configPath = m_dir.path() + QStringLiteral("/sshd_config");
    writeText(configPath, config);
    const QString logPath = m_dir.path() + QStringLiteral("/sshd.log");
    // Emptied before each start: after replaceKey() the port is the same, and the old "Server
    // listening" line would pass for the new server's.
    writeText(logPath, QByteArray());
    m_sshd.setStandardOutputFile(QProcess::nullDevice());
    // No listener left behind should the test itself be killed.
    m_sshd.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_sshd.setStandardErrorFile(logPath, QIODevice::Append);
    // -D keeps sshd in the foreground as this QProcess's child, and -e sends its log to stderr,
    // which goes to sshd.log.
    m_sshd.start(QString::fromLatin1(SshdProgram),
        { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), configPath });
    if (!m_sshd.waitForStarted(10000)) {
        m_error = QStringLiteral("sshd did not start: ") + m_sshd.errorString();
        return false;
    }
    const QString listening = QStringLiteral("Server listening on 127.0.0.1 port %1.").arg(m_port);
    // Being started does not mean listening, so the log is polled. An exit, say over a port in
    // use, ends the wait early; that too makes ready true, hence the second look at the log below.
    const bool ready = QTest::qWaitFor(
        [&] { return log().contains(listening) || m_sshd.state() == QProcess::NotRunning; }, 20000);
    if (!ready || !log().contains(listening)) {
        m_error = QStringLiteral("sshd is not listening: ") + log();
        stop();
        return false;
    }
    // A message left by a failed attempt would keep isRunning() false although this one succeeded.
    m_error.clear();
    return true;
}

void SshdFixture::stop()
{
    // A hung tool sleeps until it is killed, whether sshd still runs or not.
    for (const qint64 pid : processesWithEnvironment("OSTREL_SIM_STATE=" + simStateDir().toUtf8()))
        ::kill(pid_t(pid), SIGKILL);
    if (m_sshd.state() == QProcess::NotRunning)
        return;
    // Its connections (and the sessions under them, which leave its process
    // group) outlive the listener unless they are ended too.
    for (const qint64 pid : descendants(m_sshd.processId()))
        ::kill(pid_t(pid), SIGKILL);
    // Killed after the walk, as children of a dead process get a new parent and are no longer
    // found below it.
    m_sshd.kill();
    // QProcess refuses to start again while it is still running, so replaceKey() and the next port
    // attempt depend on this wait.
    m_sshd.waitForFinished(10000);
}

bool SshdFixture::isRunning() const
{
    return m_sshd.state() == QProcess::Running && !m_error.size();
}

QString SshdFixture::destination() const
{
    return m_user + QStringLiteral("@127.0.0.1");
}

RemoteHost SshdFixture::host(const QString &tool) const
{
    RemoteHost host;
    host.name = QStringLiteral("Test host %1").arg(m_port);
    host.destination = destination();
    host.port = m_port;
    host.tool = tool;
    return host;
}

QString SshdFixture::clientConfig() const
{
    return m_dir.path() + QStringLiteral("/client/config");
}
QString SshdFixture::knownHostsPath() const
{
    return m_dir.path() + QStringLiteral("/client/known_hosts");
}
QString SshdFixture::hostKeyPublicPath() const
{
    return m_dir.path() + QStringLiteral("/hostkey.pub");
}

QString SshdFixture::knownHostsLine() const
{
    const QList<QByteArray> fields = readAll(hostKeyPublicPath()).trimmed().split(' ');
    return QStringLiteral("[127.0.0.1]:%1 %2 %3")
        .arg(m_port)
        .arg(QString::fromLatin1(fields.value(0)), QString::fromLatin1(fields.value(1)));
}

void SshdFixture::trustKey()
{
    // Replaces the whole file. After replaceKey() it still holds the old key, so the client sees a
    // changed key until this is called again.
    writeText(knownHostsPath(), knownHostsLine().toUtf8() + '\n');
}

void SshdFixture::forgetKey()
{
    writeText(knownHostsPath(), QByteArray());
}

QString SshdFixture::sharedClientConfig(const QList<SshdFixture *> &hosts)
{
    if (hosts.isEmpty())
        return QString();
    // The shared files live in the first host's folder, so that fixture must outlive their use.
    // They are a snapshot: a later trustKey() or replaceKey() does not update them.
    const QString clientFolder = hosts.first()->m_dir.path() + QStringLiteral("/client");
    const QByteArray publicKey = readAll(clientFolder + QStringLiteral("/id_ed25519.pub"));
    QByteArray knownHosts;
    for (SshdFixture *host : hosts) {
        const QString authorized = host->m_dir.path() + QStringLiteral("/authorized_keys");
        // The first host has this key from its constructor, and others may have it from an earlier
        // call; the test avoids adding it twice. sshd reads authorized_keys at each login, so no
        // restart is needed.
        if (!readAll(authorized).contains(publicKey.trimmed()))
            writeText(authorized, readAll(authorized) + publicKey);
        knownHosts += host->knownHostsLine().toUtf8() + '\n';
    }
    const QString knownHostsPath = clientFolder + QStringLiteral("/known_hosts_shared");
    writeText(knownHostsPath, knownHosts);
    const QString config = clientFolder + QStringLiteral("/config_shared");
    writeText(config,
        QStringLiteral("Host *\n"
                       "  IdentityFile %1/id_ed25519\n"
                       "  IdentitiesOnly yes\n"
                       "  UserKnownHostsFile %2\n"
                       "  GlobalKnownHostsFile /dev/null\n"
                       "  LogLevel ERROR\n")
            .arg(clientFolder, knownHostsPath)
            .toUtf8());
    return config;
}

bool SshdFixture::replaceKey()
{
    stop();
    // ssh-keygen asks before it overwrites a key file, so the old pair is removed first. If no new
    // key can be made, sshd stays stopped.
    QFile::remove(m_dir.path() + QStringLiteral("/hostkey"));
    QFile::remove(hostKeyPublicPath());
    if (!makeKey(m_dir.path() + QStringLiteral("/hostkey"), QStringLiteral("ostrel-test-host-2")))
        return false;
    return start();
}

QString SshdFixture::remoteHome() const
{
    return m_dir.path() + QStringLiteral("/home");
}
QString SshdFixture::remoteVBoxHome() const
{
    return remoteHome() + QStringLiteral("/.config/VirtualBox");
}
QString SshdFixture::simStateDir() const
{
    return m_dir.path() + QStringLiteral("/sim-state");
}

void SshdFixture::writeMachines(
    const QList<VBoxFixture::Machine> &machines, const QHash<QString, int> &remoteDisplayPorts)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n"
                     "<VirtualBox xmlns=\"http://www.virtualbox.org/\" version=\"1.12-linux\">\n"
                     "  <Global>\n    <MachineRegistry>\n";
    for (const VBoxFixture::Machine &machine : machines) {
        // Folder and file are named after the uuid, not the machine's name, and src is ignored:
        // uuid U gives Machines/U/U.vbox.
        const QString path
            = QStringLiteral("%1/Machines/%2/%2.vbox").arg(remoteVBoxHome(), machine.uuid);
        xml += "      <MachineEntry uuid=\"{" + machine.uuid.toUtf8() + "}\" src=\""
            + path.toHtmlEscaped().toUtf8() + "\"/>\n";
        VBoxFixture::writeMachineFile(
            path, machine.name, QLatin1Char('{') + machine.uuid + QLatin1Char('}'), false);
        // Looked up by name, so machines that share a name get the same port.
        if (remoteDisplayPorts.contains(machine.name)) {
            QByteArray file = readAll(path);
            // Works on the exact text of the element; a file without it is written back unchanged.
            // The full Hardware section is asked for above by passing false for minimal.
            file.replace("<RemoteDisplay enabled=\"false\"/>",
                "<RemoteDisplay enabled=\"true\">\n        <VRDEProperties>\n"
                "          <Property name=\"TCP/Ports\" value=\""
                    + QByteArray::number(remoteDisplayPorts.value(machine.name))
                    + "\"/>\n        </VRDEProperties>\n      </RemoteDisplay>");
            writeText(path, file);
        }
    }
    xml += "    </MachineRegistry>\n  </Global>\n</VirtualBox>\n";
    // Written once the machine files it lists are in place. It replaces the former registry, so
    // machines from an earlier call are no longer registered.
    writeText(remoteVBoxHome() + QStringLiteral("/VirtualBox.xml"), xml);
}

QString SshdFixture::log() const
{
    return QString::fromUtf8(readAll(m_dir.path() + QStringLiteral("/sshd.log")));
}

int SshdFixture::acceptedConnections() const
{
    // Counts from the last start(), which empties the log: two logins give 2, and after
    // replaceKey() the count begins at 0 again.
    return int(log().count(QStringLiteral("Accepted publickey for ")));
}
