#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// What a StatusNotifier host sees of a tray icon: the watcher's registered
// items, and an item's menu read and used over com.canonical.dbusmenu.
class DBusMenuClient
{
public:
    struct Entry
    {
        int id = 0;
        QVariantMap properties;
        QString label() const { return properties.value(QStringLiteral("label")).toString(); }
        bool isSeparator() const
        {
            return properties.value(QStringLiteral("type")).toString()
                == QLatin1String("separator");
        }
        // A running machine's entry where the host draws the menu.
        bool hasSubmenu() const
        {
            return properties.value(QStringLiteral("children-display")).toString()
                == QLatin1String("submenu");
        }
        QByteArray iconData() const
        {
            return properties.value(QStringLiteral("icon-data")).toByteArray();
        }
    };

    explicit DBusMenuClient(const QString &busAddress);
    ~DBusMenuClient();

    bool connected() const { return m_bus.isConnected(); }
    bool hostRegistered() const;
    // "service/path" (or the service alone) as items register.
    QStringList registeredItems() const;
    // Finds the item of a process by its service's owner pid and its menu.
    bool attach(qint64 pid);

    // The top level of the menu (or an entry's submenu), in order; nullopt
    // when it cannot be read.
    std::optional<QList<Entry>> entries(int parentId = 0) const;
    // Labels, with "-" for a separator.
    QStringList labels(int parentId = 0) const;
    std::optional<Entry> entry(const QString &label, int parentId = 0) const;
    // The labels of a top-level entry's submenu; empty when it has none.
    QStringList submenuLabels(const QString &label) const;
    // An entry of a top-level entry's submenu ("Stop…" of a machine).
    std::optional<Entry> submenuEntry(const QString &label, const QString &choice) const;
    // What a host does before it shows the menu; the answer is "needs update".
    bool aboutToShow(int id = 0) const;
    bool click(int id) const;
    uint revision() const { return m_revision; }

private:
    QDBusConnection m_bus;
    QString m_connectionName;
    QString m_service;
    QString m_menuPath;
    mutable uint m_revision = 0;
};
