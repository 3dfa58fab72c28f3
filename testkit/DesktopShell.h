#pragma once

#include "SessionBus.h"
#include "X11Session.h"

#include <QPoint>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// A real desktop shell on an X11Session started without icewm: KDE Plasma
// (kwin_x11 and plasmashell) or GNOME Shell (--x11, with its AppIndicator
// extension), each on a private session bus, GNOME also with a private
// system bus. Its StatusNotifier host shows Ostrel's icon and draws the menu
// itself; this class finds the icon, opens the menu with a real click and
// chooses the host's entries with real input.
class DesktopShell
{
public:
    enum class Kind { Plasma, Gnome };

    DesktopShell(Kind kind, X11Session &session);
    ~DesktopShell();
    DesktopShell(const DesktopShell &) = delete;
    DesktopShell &operator=(const DesktopShell &) = delete;

    // "plasma" or "gnome"; nullopt for anything else.
    static std::optional<Kind> kindNamed(const QString &name);
    QString name() const;
    Kind kind() const { return m_kind; }
    // The programs this desktop needs that are not installed, space separated.
    static QString missing(Kind kind);

    bool start(QString *error);
    QString busAddress() const { return m_bus.address(); }
    // A client's environment on this desktop: the display, the buses and
    // the session's variables over base; its home stays base's.
    QProcessEnvironment environment(const QProcessEnvironment &base) const;

    // Call before the item appears: the icon is found by what it changes
    // on the screen where the shell cannot say where it is.
    void rememberScreen();
    // The centre of the item's icon on the panel; nullopt until it shows.
    std::optional<QPoint> iconPosition() const;
    // Clicks the icon as a user opens its menu (right button on Plasma, left
    // on GNOME) and waits for the host's own popup.
    bool openMenu(QPoint icon);
    bool menuOpen() const;
    // Chooses an entry of the open menu by its place among the entries that
    // can be chosen (separators left out), then, for a submenu, the entry at
    // childIndex in it: with the keys a user presses on Plasma, with clicks
    // on the entries GNOME reports.
    bool choose(int index, const QString &label, int childIndex = -1,
        const QString &childLabel = QString());
    bool closeMenu();

private:
    QProcessEnvironment shellEnvironment() const;
    QString eval(const QString &script) const;
    std::optional<QPoint> gnomeEntryCentre(const QString &label, const QString &child) const;

    Kind m_kind;
    X11Session &m_session;
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    SessionBus m_systemBus;
    SessionBus m_bus;
    QProcessEnvironment m_env;
    QString m_before;
};
