/*
 * Builds the argument lists for running VBoxManage on another host through ssh, without starting
 * anything itself. ssh joins the words after the destination with spaces and gives them to the
 * remote login shell, so each word from the caller is checked against a fixed set and then quoted.
 * An empty list means that there is no command to run. controlFolder() supplies the folder in
 * which ssh keeps the sockets of shared connections.
 */
#include "SshCommand.h"

#include "RunningMachines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace {
QStringList commonOptions(const RemoteHost &host, const SshCommand::Connection &connection)
{
    const auto option = [](const QString &setting) {
        return QStringList { QStringLiteral("-o"), setting };
    };
    QStringList list;
    // Never a password or passphrase prompt: keys and the agent only.
    list << option(QStringLiteral("BatchMode=yes"));
    list << option(QStringLiteral("ConnectTimeout=%1").arg(connection.connectTimeoutS));
    // An unknown or changed host key is refused, whatever the user's config
    // says: the command line wins over it.
    list << option(QStringLiteral("StrictHostKeyChecking=yes"));
    // Sharing is switched off explicitly, or the user's own ssh config could still turn it on.
    if (connection.controlFolder.isEmpty()) {
        list << option(QStringLiteral("ControlMaster=no"))
             << option(QStringLiteral("ControlPath=none"));
    } else {
        // arg() replaces only %1 here. %C is left for ssh, which expands it to a hash that differs
        // by host, port and user, so each destination gets its own socket.
        list << option(QStringLiteral("ControlMaster=auto"))
             << option(QStringLiteral("ControlPath=%1/%C").arg(connection.controlFolder))
             << option(QStringLiteral("ControlPersist=%1").arg(connection.persistS));
    }
    if (!connection.configFile.isEmpty())
        list << QStringLiteral("-F") << connection.configFile;
    // With port 0 no -p is passed, and ssh's config or default decides.
    if (host.port > 0)
        list << QStringLiteral("-p") << QString::number(host.port);
    return list;
}

// A "~/" start is left to the remote shell, so a tool in the remote home
// can be named as a user would.
QString quotedTool(const QString &tool)
{
    // A shell expands the tilde only when it is unquoted: "~/bin/tool" becomes ~/'bin/tool'.
    if (tool.startsWith(QLatin1String("~/")))
        return QStringLiteral("~/") + SshCommand::shellQuote(tool.mid(2));
    return SshCommand::shellQuote(tool);
}
} // namespace

QString SshCommand::shellQuote(const QString &word)
{
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so each one closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool SshCommand::isAllowedWord(const QString &word)
{
    static const QSet<QString> words {
        QStringLiteral("--version"),
        QStringLiteral("list"),
        QStringLiteral("vms"),
        QStringLiteral("runningvms"),
        QStringLiteral("--long"),
        QStringLiteral("showvminfo"),
        QStringLiteral("--machinereadable"),
        QStringLiteral("startvm"),
        QStringLiteral("--type"),
        QStringLiteral("headless"),
        QStringLiteral("gui"),
        QStringLiteral("separate"),
        QStringLiteral("vrdp"),
        QStringLiteral("controlvm"),
        QStringLiteral("savestate"),
        QStringLiteral("acpipowerbutton"),
        QStringLiteral("poweroff"),
        QStringLiteral("pause"),
        QStringLiteral("resume"),
    };
    // Whole words are compared, case included. Their order and combination are not checked.
    return words.contains(word) || RunningMachines::isUuid(word);
}

QStringList SshCommand::options(const RemoteHost &host, const Connection &connection)
{
    return commonOptions(host, connection);
}

QStringList SshCommand::arguments(
    const RemoteHost &host, const Connection &connection, const QStringList &toolArguments)
{
    if (!host.problem().isEmpty())
        return {};
    QStringList remote;
    if (!connection.remoteLocale.isEmpty()) {
        // env works in every login shell, csh and fish included.
        remote << QStringLiteral("env")
               << shellQuote(QStringLiteral("LC_ALL=") + connection.remoteLocale);
    }
    remote << quotedTool(host.toolOrDefault());
    for (const QString &word : toolArguments) {
        // One refused word drops the whole command, so a shortened one is never sent.
        if (!isAllowedWord(word))
            return {};
        remote << shellQuote(word);
    }
    // The "--" ends ssh's options, so a destination that starts with a dash is not read as one.
    return commonOptions(host, connection) << QStringLiteral("--") << host.destination << remote;
}

QStringList SshCommand::exitArguments(const RemoteHost &host, const Connection &connection)
{
    if (!host.problem().isEmpty() || connection.controlFolder.isEmpty())
        return {};
    // ssh finds the running connection by its ControlPath, so this needs the same host and
    // connection values that arguments() was given.
    return commonOptions(host, connection) << QStringLiteral("-O") << QStringLiteral("exit")
                                           << QStringLiteral("--") << host.destination;
}

QString SshCommand::controlFolder()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return QString();
    const QString folder = runtime + QStringLiteral("/ostrel/ssh");
    if (!QDir().mkpath(folder))
        return QString();
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    // mkpath() leaves the rights of an existing folder alone, so both levels are set each time.
    // With write access to the parent, others could swap the inner folder.
    QFile::setPermissions(runtime + QStringLiteral("/ostrel"), owner);
    QFile::setPermissions(folder, owner);
    // Sockets in a folder others can enter could be reached or replaced.
    const QFileInfo info(folder);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The state on disk decides, not the results of setPermissions(): 0700 passes, while 0750
    // gives an empty path and so no sharing.
    if (!info.isDir() || info.isSymLink() || (info.permissions() & others)
        || info.ownerId() != QFileInfo(runtime).ownerId())
        return QString();
    return folder;
}
