/*
 * Checks remote host entries and converts them to and from the settings. Reading is lenient: an
 * entry needs only a destination, and a bad name, port or tool is dropped without losing the host.
 * Whether the host is well formed is a separate question that problem() answers. Entries that
 * cannot be read at all are collected by unreadEntries(), so that writing the list back can keep
 * them.
 */
#include "RemoteHost.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {
const QLatin1StringView NameKey { "Name" };
const QLatin1StringView DestinationKey { "Destination" };
const QLatin1StringView PortKey { "Port" };
const QLatin1StringView ToolKey { "Tool" };

// Absent, blank and wrongly typed values all come out empty, so one isEmpty() test covers them.
QString stringField(const QVariantMap &map, QLatin1StringView key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

// Bool is left out, so a stored true is not taken for port 1.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}
} // namespace

QString RemoteHost::toolOrDefault() const
{
    return tool.isEmpty() ? QStringLiteral("VBoxManage") : tool;
}

QString RemoteHost::key() const
{
    // An unset port is spelled out as the default, so a host naming that port explicitly gets the
    // same key.
    return destination + QLatin1Char(':') + QString::number(port > 0 ? port : DefaultPort);
}

// Gives the first problem found as translated text, or a null string when there is none.
// fromVariant() does not call it, so a host read from the settings may still fail here.
QString RemoteHost::problem() const
{
    // A user part, then a host name, an IPv4 or a bracketless IPv6 address.
    // Anchored as a whole: a bare "$" would let a final line break through.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:[A-Za-z0-9._][A-Za-z0-9._-]*@)?[A-Za-z0-9_:.][A-Za-z0-9._:%-]*")));
    if (destination.isEmpty())
        return QCoreApplication::translate("RemoteHost", "The host has no SSH destination.");
    // ssh would read a leading "-" as an option: "me@box-1" matches, "-box" does not.
    if (!form.match(destination).hasMatch())
        return QCoreApplication::translate("RemoteHost",
            "The SSH destination must be a host name or user@host, with no spaces and not "
            "starting with \"-\".");
    // Port 0 passes, since key() treats it as not set.
    if (port < 0 || port > 65535)
        return QCoreApplication::translate("RemoteHost", "The port must be from 1 to 65535.");
    if (tool.contains(QLatin1Char('\n')) || tool.contains(QLatin1Char('\r'))
        || tool.contains(QChar(0)))
        return QCoreApplication::translate("RemoteHost", "The tool's path must be one line.");
    return QString();
}

QVariantMap RemoteHost::toVariant() const
{
    QVariantMap map;
    map.insert(NameKey, name);
    map.insert(DestinationKey, destination);
    if (port > 0)
        map.insert(PortKey, port);
    if (!tool.isEmpty())
        map.insert(ToolKey, tool);
    return map;
}

std::optional<RemoteHost> RemoteHost::fromVariant(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    RemoteHost host;
    host.destination = stringField(map, DestinationKey);
    if (host.destination.isEmpty())
        return std::nullopt;
    host.name = stringField(map, NameKey);
    host.tool = stringField(map, ToolKey);
    const QVariant port = map.value(PortKey);
    if (isNumber(port)) {
        const double number = port.toDouble();
        // The range is tested first because converting a double outside int's range is undefined.
        // 2222.0 is taken; 22.5 and 70000 leave the port at its initial value.
        if (number >= 1 && number <= 65535 && number == static_cast<int>(number))
            host.port = static_cast<int>(number);
    }
    return host;
}

RemoteHosts RemoteHostList::fromVariant(const QVariant &value)
{
    RemoteHosts hosts;
    if (value.typeId() != QMetaType::QVariantList)
        return hosts;
    for (const QVariant &entry : value.toList()) {
        if (const std::optional<RemoteHost> host = RemoteHost::fromVariant(entry))
            hosts.append(*host);
    }
    return hosts;
}

QVariantList RemoteHostList::toVariant(const RemoteHosts &hosts)
{
    QVariantList list;
    for (const RemoteHost &host : hosts)
        list.append(host.toVariant());
    return list;
}

// Picks exactly the entries fromVariant() skips. Option::write() appends them after the readable
// hosts, so a stored A, unreadable, B is written back as A, B, unreadable.
QVariantList RemoteHostList::unreadEntries(const QVariant &stored)
{
    QVariantList entries;
    if (stored.typeId() != QMetaType::QVariantList)
        return entries;
    for (const QVariant &entry : stored.toList()) {
        if (!RemoteHost::fromVariant(entry))
            entries.append(entry);
    }
    return entries;
}
