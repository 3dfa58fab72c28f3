#pragma once

#include "ProcessLauncher.h"
#include "RemoteHost.h"
#include "SshCommand.h"

#include <QList>
#include <QString>

// A host's keys as ssh checks them. An unknown key is never accepted
// silently: the user sees its fingerprint and accepts a NEW key explicitly;
// a key that differs from a known one stays refused.
namespace HostKeys {

struct Key
{
    QString line; // as written to known_hosts: "<host> <type> <base64>"
    QString type; // "ssh-ed25519", ...
    QString fingerprint; // "SHA256:…", as ssh and ssh-keygen -l print it
};

// What the host shows (ssh-keyscan -p port -T 5 -- host), named the way ssh
// looks it up (its HostName, HostKeyAlias and port from the user's config).
QList<Key> scan(
    ProcessLauncher &launcher, const RemoteHost &host, const SshCommand::Connection &connection);
// ssh's first UserKnownHostsFile for the host (`ssh -G`), "~" expanded.
QString knownHostsFile(
    ProcessLauncher &launcher, const RemoteHost &host, const SshCommand::Connection &connection);
// Appends the keys, making the folder (0700) and the file (0600) if missing.
// Refuses, and writes nothing, when the file already holds another key for
// the same host: that is a changed key, not a new one.
bool accept(const QString &knownHostsFile, const QList<Key> &keys, QString *error);
// "SHA256:" and the unpadded base64 of the SHA-256 of the key blob.
QString fingerprint(const QByteArray &blob);
// A known_hosts line as a key, or nullopt when it is no plain key line.
std::optional<Key> keyFromLine(const QString &line);

} // namespace HostKeys
