#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QSystemTrayIcon;
class QWidget;
class TrayHostEvents;

// Waits for a system tray when the desktop has none: tells the user once per
// run how to get one, then listens for the desktop announcing a tray (see
// TrayHostEvents) and shows the icon as soon as one is there. No timer runs
// while it waits.
class TrayAvailability : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<bool()> trayAvailable;
        // Shows the notice; returns its window (may be null) to be closed
        // once the tray is there.
        std::function<QWidget *()> showNotice;
    };

    TrayAvailability(QSystemTrayIcon *icon, Hooks hooks, QObject *parent = nullptr);
    ~TrayAvailability() override;

    // Qt decides between a StatusNotifier and an XEmbed icon once, when the
    // first tray icon is made, and keeps that answer. Only X11 has the
    // XEmbed fallback that docks later by itself; elsewhere the icon must be
    // made after a StatusNotifier host has registered.
    static bool iconMustWaitForHost();
    // The real tray check and a non-blocking message box.
    static Hooks systemHooks();
    static QString noticeText();

    void setIcon(QSystemTrayIcon *icon) { m_icon = icon; }
    // Checks once now; without a tray, tells the user and starts listening.
    void start();
    bool isWaiting() const { return m_waiting; }
    TrayHostEvents *events() const { return m_events; }

public slots:
    // What an announcement triggers: when the tray is there, stop listening,
    // close the notice and show the icon.
    void check();

signals:
    void trayAppeared();

private:
    QSystemTrayIcon *m_icon;
    Hooks m_hooks;
    TrayHostEvents *m_events;
    QPointer<QWidget> m_notice;
    bool m_waiting = false;
    bool m_told = false;
};
