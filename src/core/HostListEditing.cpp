/*
 * Turns the edit dialog's text into a checked host and computes changed host lists, row positions
 * and option maps. Text goes from Fields through check(), whose host is fit to store only when
 * problem is empty. Replacing, removing and moving options work on copies, while moveUp() and
 * moveDown() change the caller's list and row together. When an edit changes a host's key,
 * optionsMoved() carries its stored options along.
 */
#include "HostListEditing.h"

#include <QCoreApplication>

namespace {
// -1 for a port that is no number from 1 to 65535: RemoteHost::problem()
// then names it.
int portFromText(const QString &text)
{
    // Empty means 0, which leaves the port to ssh. A typed "0", "70000" or "abc" gives -1 instead,
    // so it is not mistaken for an empty field.
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? port : -1;
}
} // namespace

namespace HostListEditing {

Fields fieldsOf(const RemoteHost &host)
{
    Fields fields;
    fields.name = host.name;
    fields.destination = host.destination;
    fields.port = host.port > 0 ? QString::number(host.port) : QString();
    fields.tool = host.tool;
    return fields;
}

Checked check(const Fields &fields, const RemoteHosts &hosts, int editedIndex)
{
    Checked checked;
    checked.host.name = fields.name.trimmed();
    checked.host.destination = fields.destination.trimmed();
    checked.host.port = portFromText(fields.port.trimmed());
    checked.host.tool = fields.tool.trimmed();
    // The host's own problem comes first; keys are compared only for a host that is otherwise
    // valid.
    checked.problem = checked.host.problem();
    if (!checked.problem.isEmpty())
        return checked;
    // Two entries with one key would share their machines' options.
    const QString key = checked.host.key();
    for (int i = 0; i < hosts.size(); ++i) {
        // Skipping the edited entry lets it be saved without clashing with itself. With -1 no
        // entry is skipped.
        if (i != editedIndex && hosts.at(i).key() == key) {
            checked.problem = QCoreApplication::translate(
                "HostListEditing", "Another host already has this SSH destination and port.");
            break;
        }
    }
    return checked;
}

RemoteHosts replacedAt(const RemoteHosts &hosts, int index, const RemoteHost &host)
{
    RemoteHosts result = hosts;
    if (index >= 0 && index < result.size())
        result[index] = host;
    return result;
}

RemoteHosts removedAt(const RemoteHosts &hosts, int index)
{
    RemoteHosts result = hosts;
    if (index >= 0 && index < result.size())
        result.removeAt(index);
    return result;
}

bool moveUp(RemoteHosts &hosts, int &row)
{
    if (row < 1 || row >= hosts.size())
        return false;
    hosts.move(row, row - 1);
    --row;
    return true;
}

bool moveDown(RemoteHosts &hosts, int &row)
{
    if (row < 0 || row >= hosts.size() - 1)
        return false;
    hosts.move(row, row + 1);
    ++row;
    return true;
}

int rowAfterRemoval(int index, int count)
{
    if (count <= 1 || index < 0 || index >= count)
        return -1;
    // The next row slides into the gap. Of 4 rows, removing 1 selects 1, and removing the last, 3,
    // selects 2.
    return index < count - 1 ? index : count - 2;
}

QString remoteDesktopKey(const RemoteHost &host, const QString &uuid)
{
    return host.optionsKey(uuid);
}

QVariantMap optionsMoved(
    const QVariantMap &allOptions, const QString &oldKey, const QString &newKey)
{
    if (oldKey == newKey)
        return allOptions;
    // The slash keeps the key "box" from also catching the entries of "box2".
    const QString oldPrefix = oldKey + QLatin1Char('/');
    const QString newPrefix = newKey + QLatin1Char('/');
    QVariantMap result = allOptions;
    // Walks the original while result changes, so the iterator stays valid. From "a" to "b", the
    // entry "a/x" becomes "b/x".
    for (auto it = allOptions.cbegin(); it != allOptions.cend(); ++it) {
        if (!it.key().startsWith(oldPrefix))
            continue;
        result.remove(it.key());
        result.insert(newPrefix + it.key().mid(oldPrefix.size()), it.value());
    }
    return result;
}

} // namespace HostListEditing
