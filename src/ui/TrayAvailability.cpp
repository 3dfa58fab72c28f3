#include "TrayAvailability.h"

#include "TrayHostEvents.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

TrayAvailability::TrayAvailability(QSystemTrayIcon *icon, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_icon(icon)
    , m_hooks(std::move(hooks))
    , m_events(new TrayHostEvents(this))
{
    connect(m_events, &TrayHostEvents::hostMayHaveAppeared, this, &TrayAvailability::check);
}

TrayAvailability::~TrayAvailability() = default;

QString TrayAvailability::noticeText()
{
    return tr("Ostrel shows its menu in the system tray, but this desktop has none.\n\n"
              "On GNOME, install and enable the “AppIndicator and KStatusNotifierItem "
              "Support” extension (package gnome-shell-extension-appindicator). Other "
              "desktops have a tray, or a panel applet that adds one.\n\n"
              "Ostrel will appear as soon as a tray is available.");
}

bool TrayAvailability::iconMustWaitForHost()
{
    // Only Wayland has no XEmbed fallback; elsewhere (X11, offscreen) the icon
    // is made at once.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

TrayAvailability::Hooks TrayAvailability::systemHooks()
{
    Hooks hooks;
    if (iconMustWaitForHost()) {
        // Asking Qt here would fix its answer at "no tray" for the whole run.
        hooks.trayAvailable = [] { return TrayHostEvents::statusNotifierHostRegistered(); };
    } else {
        hooks.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    }
    hooks.showNotice = []() -> QWidget * {
        auto *box = new QMessageBox(
            QMessageBox::Information, tr("No System Tray"), noticeText(), QMessageBox::Ok);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Not exec() and not modal: the tray is awaited and Preferences
        // stays usable while the notice is up.
        box->setWindowModality(Qt::NonModal);
        box->show();
        box->raise();
        box->activateWindow();
        return box;
    };
    return hooks;
}

void TrayAvailability::start()
{
    if (m_hooks.trayAvailable())
        return;
    if (!m_told) {
        m_told = true;
        m_notice = m_hooks.showNotice();
    }
    m_waiting = true;
    m_events->start();
    // A tray may have come between the check and the listening.
    check();
}

void TrayAvailability::check()
{
    if (!m_waiting || !m_hooks.trayAvailable())
        return;
    m_waiting = false;
    m_events->stop();
    if (m_notice)
        m_notice->close();
    // An XEmbed icon docks by itself; a StatusNotifier one may need the nudge.
    if (m_icon)
        m_icon->show();
    emit trayAppeared();
}
