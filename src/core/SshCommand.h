#pragma once

#include "RemoteHost.h"

#include <QString>
#include <QStringList>

// The ssh command line that runs VBoxManage on another host. Only fixed
// verbs and checked UUIDs reach the remote shell, each quoted for it: no
// machine name and no remote output ever becomes part of a command.
namespace SshCommand {

struct Connection
{
    QString sshProgram = QStringLiteral("ssh");
    QString configFile; // empty: ssh's own (~/.ssh/config); else passed as -F
    QString controlFolder; // private (0700) runtime folder for ControlPath; empty: no sharing
    int connectTimeoutS = 10;
    int persistS = 60; // ControlPersist
    // LC_ALL for the remote tool: VirtualBox converts its output to the
    // locale's character set and stops at the first non-ASCII byte under C.
    // Empty: the host's own.
    QString remoteLocale = QStringLiteral("C.UTF-8");
};

// POSIX single-quote form: safe as one word for sh, bash, dash and zsh.
QString shellQuote(const QString &word);
// A fixed VBoxManage word, or a UUID.
bool isAllowedWord(const QString &word);
// The options that come before the destination (no destination, no command).
QStringList options(const RemoteHost &host, const Connection &connection);
// The whole ssh argument list; empty when any tool argument is not allowed
// or the host has a problem().
// ssh -o BatchMode=yes -o ConnectTimeout=N -o StrictHostKeyChecking=yes
//     -o ControlMaster=auto -o ControlPath=<folder>/%C -o ControlPersist=N
//     [-F cfg] [-p port] -- DEST env 'LC_ALL=…' '<tool>' 'verb' 'arg'...
QStringList arguments(
    const RemoteHost &host, const Connection &connection, const QStringList &toolArguments);
// Ends the host's shared connection, if one runs (ssh -O exit); empty when
// there is no sharing or the host has a problem().
QStringList exitArguments(const RemoteHost &host, const Connection &connection);
// $XDG_RUNTIME_DIR/ostrel/ssh (or Qt's runtime folder), made 0700; empty if
// it cannot be made private.
QString controlFolder();

} // namespace SshCommand
