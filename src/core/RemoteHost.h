#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

// A computer whose machines the menu reaches through ssh: where to log in,
// what to call it, and which VirtualBox tool to run there. Stored under
// "Hosts" as an array of objects, so that a user or a script can write them.
struct RemoteHost
{
    QString name; // the submenu's title; the destination when empty
    QString destination; // "user@host" or "host"
    int port = 0; // 0: ssh's own choice (22 or the user's ssh config)
    QString tool; // empty: "VBoxManage" on the host's PATH

    static constexpr int DefaultPort = 22;

    QString title() const { return name.isEmpty() ? destination : name; }
    QString toolOrDefault() const;
    // The host's name or address alone, without the user.
    QString address() const { return destination.section(QLatin1Char('@'), -1); }
    // Names the host in stored options and in the connection cache: stays
    // the same while the display name changes.
    QString key() const;
    // Where a machine of this host keeps its options among "Machine
    // Options": apart from this computer's machines and other hosts'.
    QString optionsKey(const QString &uuid) const { return key() + QLatin1Char('/') + uuid; }
    // Why the host cannot be used as it is (empty: it can). The destination
    // reaches ssh as an argument, so nothing in it may read as an option or
    // split into two.
    QString problem() const;

    QVariantMap toVariant() const;
    // Fields of the wrong type read as absent; nullopt when the entry is no
    // object or names no destination.
    static std::optional<RemoteHost> fromVariant(const QVariant &value);

    bool operator==(const RemoteHost &other) const
    {
        return name == other.name && destination == other.destination && port == other.port
            && tool == other.tool;
    }
    bool operator!=(const RemoteHost &other) const { return !(*this == other); }
};

using RemoteHosts = QList<RemoteHost>;

namespace RemoteHostList {
// The stored array: entries that are no host are skipped, the rest kept in
// order.
RemoteHosts fromVariant(const QVariant &value);
QVariantList toVariant(const RemoteHosts &hosts);
// The entries of a stored array that are no host (a typo, a field a newer
// version writes): kept as they are when the list is written back, so that
// an edit in Preferences never erases what a user wrote by hand.
QVariantList unreadEntries(const QVariant &stored);
} // namespace RemoteHostList
