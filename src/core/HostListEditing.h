#pragma once

#include "RemoteHost.h"

#include <QString>
#include <QVariantMap>

// The decisions behind the Preferences window's host list: what the edit
// dialog's fields make of a host, and how the list changes. Each change
// returns the new list; the caller stores it whole.
namespace HostListEditing {
// The edit dialog's fields as typed.
struct Fields
{
    QString name;
    QString destination;
    QString port; // empty: ssh's own choice
    QString tool; // empty: the default tool
};

struct Checked
{
    RemoteHost host;
    QString problem; // empty: the host may be stored
};

Fields fieldsOf(const RemoteHost &host);
// The host the fields describe, and why it cannot be stored: what
// RemoteHost::problem() finds, or another host (not the one at
// editedIndex; -1 for a new host) that already has its key.
Checked check(const Fields &fields, const RemoteHosts &hosts, int editedIndex);

// Out-of-range indexes change nothing.
RemoteHosts replacedAt(const RemoteHosts &hosts, int index, const RemoteHost &host);
RemoteHosts removedAt(const RemoteHosts &hosts, int index);
// The row moves one place; row follows it. False: it cannot move.
bool moveUp(RemoteHosts &hosts, int &row);
bool moveDown(RemoteHosts &hosts, int &row);
// The row to select after the one at index was removed from a list of
// count rows (before removal); -1: none is left.
int rowAfterRemoval(int index, int count);

// Where a remote machine's "Remote desktop" choice is stored among
// "Machine Options".
QString remoteDesktopKey(const RemoteHost &host, const QString &uuid);
// "Machine Options" with the options of a host's machines moved from its
// old key to its new one, so that correcting a destination or a port keeps
// them. Entries already under the new key give way to the moved ones.
QVariantMap optionsMoved(
    const QVariantMap &allOptions, const QString &oldKey, const QString &newKey);
} // namespace HostListEditing
