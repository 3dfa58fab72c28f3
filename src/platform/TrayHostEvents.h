#pragma once

#include <QObject>
#include <memory>

class QDBusServiceWatcher;
class QSocketNotifier;

// Tells when a system tray may have appeared, from the desktop's own
// announcements instead of a timer: an XEmbed tray's MANAGER message on the
// X root window (it takes the _NET_SYSTEM_TRAY_S<n> selection), and a
// StatusNotifier watcher or host registering on the session bus.
class TrayHostEvents : public QObject
{
    Q_OBJECT

public:
    explicit TrayHostEvents(QObject *parent = nullptr);
    ~TrayHostEvents() override;

    // Starts listening; idempotent. Stopping drops the X connection and
    // the bus matches, so a settled tray costs nothing.
    void start();
    void stop();
    bool isListening() const { return m_listening; }

    // Whether a StatusNotifier host is registered right now.
    static bool statusNotifierHostRegistered();
    // Whether a tray icon made now would have its menu drawn by the host
    // (a StatusNotifier item) rather than by Qt: Qt takes that kind when a
    // host is registered, and Wayland has no other.
    static bool hostDrawsMenu();

signals:
    void hostMayHaveAppeared();

private slots:
    void onHostRegistered();

private:
    void startX11();
    void readX11();

    struct X11;
    std::unique_ptr<X11> m_x11;
    QDBusServiceWatcher *m_busWatcher = nullptr;
    bool m_listening = false;
};
