#include "TrayAvailability.h"

#include <QMessageBox>
#include <QSystemTrayIcon>

TrayAvailability::TrayAvailability(QSystemTrayIcon *icon, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_icon(icon)
    , m_hooks(std::move(hooks))
{
    m_poll.setInterval(2000);
    connect(&m_poll, &QTimer::timeout, this, &TrayAvailability::check);
}

QString TrayAvailability::noticeText()
{
    return tr("Ostrel shows its menu in the system tray, but this desktop has none.\n\n"
              "On GNOME, install and enable the “AppIndicator and KStatusNotifierItem "
              "Support” extension (package gnome-shell-extension-appindicator). Other "
              "desktops have a tray, or a panel applet that adds one.\n\n"
              "Ostrel will appear as soon as a tray is available.");
}

TrayAvailability::Hooks TrayAvailability::systemHooks()
{
    Hooks hooks;
    hooks.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    hooks.showNotice = [] {
        auto *box = new QMessageBox(
            QMessageBox::Information, tr("No System Tray"), noticeText(), QMessageBox::Ok);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Not exec() and not modal: the tray is polled and Preferences stays
        // usable while the notice is up.
        box->setWindowModality(Qt::NonModal);
        box->show();
        box->raise();
        box->activateWindow();
    };
    return hooks;
}

void TrayAvailability::start()
{
    if (m_hooks.trayAvailable())
        return;
    if (!m_told) {
        m_told = true;
        m_hooks.showNotice();
    }
    m_poll.start();
}

void TrayAvailability::check()
{
    if (!m_hooks.trayAvailable())
        return;
    m_poll.stop();
    // An XEmbed icon docks by itself; a StatusNotifier one may need the nudge.
    if (m_icon)
        m_icon->show();
    emit trayAppeared();
}
