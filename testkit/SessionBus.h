#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private D-Bus session bus for one test (what dbus-run-session gives a
// shell): its own dbus-daemon, ended with the test. Services it starts on
// demand (xfconfd for the panel) get the environment given to start().
class SessionBus
{
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    static bool available(); // dbus-daemon is installed
    bool start(const QProcessEnvironment &environment, QString *error = nullptr);
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
};
