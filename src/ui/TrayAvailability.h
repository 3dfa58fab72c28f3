#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QSystemTrayIcon;

// Waits for a system tray when the desktop has none: tells the user once per
// run how to get one, then polls and shows the icon as soon as a tray is
// there. Qt offers no signal for a tray host appearing, hence the polling.
class TrayAvailability : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<bool()> trayAvailable;
        std::function<void()> showNotice;
    };

    TrayAvailability(QSystemTrayIcon *icon, Hooks hooks, QObject *parent = nullptr);

    // The real tray check and a non-blocking message box.
    static Hooks systemHooks();
    static QString noticeText();

    // Checks once now; without a tray, tells the user and starts polling.
    void start();
    bool isWaiting() const { return m_poll.isActive(); }
    void setPollInterval(int ms) { m_poll.setInterval(ms); }

signals:
    void trayAppeared();

private:
    void check();

    QSystemTrayIcon *m_icon;
    Hooks m_hooks;
    QTimer m_poll;
    bool m_told = false;
};
