/*
 * Finds a process's tray item and reads and uses its menu the way a desktop's tray host does,
 * through blocking D-Bus calls. attach() has to succeed first: it stores the service and menu path
 * that the later menu calls address. Lookups by label all go through entries(), which fetches the
 * layout anew each time, so a returned entry is a snapshot and its id should be used before the
 * menu changes.
 */
#include "DBusMenuClient.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
// Bounds the calls it is passed to, so a peer that never answers makes them fail instead of
// hanging the caller.
constexpr int callTimeoutMs = 10000;

// One menu item as it travels: id, property map, and children that each stay wrapped in a variant
// until someone decodes them.
struct LayoutNode
{
    int id = 0;
    QVariantMap properties;
    QList<QDBusVariant> children;
};

// The reads must follow the wire order, and the array has to be closed before the structure around
// it.
const QDBusArgument &operator>>(const QDBusArgument &argument, LayoutNode &node)
{
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children.append(child);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Any failure gives an invalid QVariant, which the callers turn into false or an empty list.
QVariant watcherProperty(const QDBusConnection &bus, const char *name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << watcherService << QString::fromLatin1(name);
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}
} // namespace

// The object's address in the name keeps clients that live at the same time on separate
// connections. m_bus is initialised before m_connectionName, so the name is built twice rather
// than read too early.
DBusMenuClient::DBusMenuClient(const QString &busAddress)
    : m_bus(QDBusConnection::connectToBus(
        busAddress, QStringLiteral("ostrel-test-host-%1").arg(quintptr(this))))
    , m_connectionName(QStringLiteral("ostrel-test-host-%1").arg(quintptr(this)))
{
    // Registering the bus makes the unique name usable for calls.
    if (m_bus.isConnected())
        m_bus.interface();
}

DBusMenuClient::~DBusMenuClient()
{
    // Frees the name; otherwise a later client at the same address would be handed this old
    // connection.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool DBusMenuClient::hostRegistered() const
{
    return watcherProperty(m_bus, "IsStatusNotifierHostRegistered").toBool();
}

QStringList DBusMenuClient::registeredItems() const
{
    return watcherProperty(m_bus, "RegisteredStatusNotifierItems").toStringList();
}

bool DBusMenuClient::attach(qint64 pid)
{
    const QStringList items = registeredItems();
    for (const QString &item : items) {
        // "service/path" on KDE, "service@/path" with GNOME's extension.
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        // For example ":1.42@/org/item" gives the service ":1.42" and the path "/org/item".
        QString service = slash < 0 ? item : item.left(slash);
        if (service.endsWith(QLatin1Char('@')))
            service.chop(1);
        const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
        // A service that has left the bus gives an invalid reply and is skipped.
        const QDBusReply<uint> owner = m_bus.interface()->servicePid(service);
        if (!owner.isValid() || qint64(owner.value()) != pid)
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(service, path,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const QVariant menu = reply.arguments().first().value<QDBusVariant>().variant();
        m_service = service;
        m_menuPath = menu.value<QDBusObjectPath>().path();
        return !m_menuPath.isEmpty();
    }
    return false;
}

std::optional<QList<DBusMenuClient::Entry>> DBusMenuClient::entries(int parentId) const
{
    if (m_menuPath.isEmpty())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, m_menuPath, menuInterface, QStringLiteral("GetLayout"));
    // Depth 1 asks for the direct children only, and the empty list for all their properties.
    call << parentId << 1 << QStringList();
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return std::nullopt;
    // Mutable, because reading the menu is const but still records the revision.
    m_revision = reply.arguments().at(0).toUInt();
    LayoutNode root;
    reply.arguments().at(1).value<QDBusArgument>() >> root;
    QList<Entry> result;
    for (const QDBusVariant &child : std::as_const(root.children)) {
        LayoutNode node;
        // The protocol leaves out properties at their default value, so a missing "visible" counts
        // as shown.
        child.variant().value<QDBusArgument>() >> node;
        // Hidden entries are not shown by any host.
        if (node.properties.value(QStringLiteral("visible"), true).toBool())
            result.append(Entry { node.id, node.properties });
    }
    return result;
}

// An unreadable menu and an empty one look the same here; entries() tells them apart.
QStringList DBusMenuClient::labels(int parentId) const
{
    QStringList result;
    const auto all = entries(parentId);
    if (!all)
        return result;
    for (const Entry &entry : *all)
        result.append(entry.isSeparator() ? QStringLiteral("-") : entry.label());
    return result;
}

// The label must match exactly, and the first of several equal ones wins.
std::optional<DBusMenuClient::Entry> DBusMenuClient::entry(const QString &label, int parentId) const
{
    const auto all = entries(parentId);
    if (all) {
        for (const Entry &entry : *all) {
            if (entry.label() == label)
                return entry;
        }
    }
    return std::nullopt;
}

QStringList DBusMenuClient::submenuLabels(const QString &label) const
{
    const auto parent = entry(label);
    return parent && parent->hasSubmenu() ? labels(parent->id) : QStringList();
}

// A missing parent, a parent without a submenu and a missing choice all give nullopt.
std::optional<DBusMenuClient::Entry> DBusMenuClient::submenuEntry(
    const QString &label, const QString &choice) const
{
    const auto parent = entry(label);
    if (!parent || !parent->hasSubmenu())
        return std::nullopt;
    return entry(choice, parent->id);
}

// False also stands for a failed call, not only for "no update needed".
bool DBusMenuClient::aboutToShow(int id) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, m_menuPath, menuInterface, QStringLiteral("AboutToShow"));
    call << id;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().first().toBool();
}

bool DBusMenuClient::click(int id) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, m_menuPath, menuInterface, QStringLiteral("Event"));
    // The event takes its data as a variant, hence the wrapped 0, and its time as an unsigned
    // 32-bit number.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
         << uint(QDateTime::currentSecsSinceEpoch());
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    // True means the call was answered, not that the entry's action has finished.
    return reply.type() == QDBusMessage::ReplyMessage;
}
