#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// What a StatusNotifier host asks of a tray menu: dbus-monitor on the bus,
// reading the com.canonical.dbusmenu and org.kde.StatusNotifierItem calls.
class MenuCallRecorder
{
public:
    ~MenuCallRecorder();
    // Starts listening (again); earlier calls are forgotten. False when
    // dbus-monitor did not start listening.
    bool start(const QString &busAddress);
    // The calls since start(), as "Member" or "Event(opened)".
    QStringList calls();

private:
    std::unique_ptr<QProcess> m_monitor;
    QStringList m_calls;
};
