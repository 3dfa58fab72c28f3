#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A headless Wayland desktop for end-to-end tests: sway on wlroots' headless
// back end, waybar's tray (a StatusNotifier watcher and host), XWayland for
// X11 clients, all on a private session bus. sway refuses to run as root,
// so under root it and its children run as the unprivileged user "nobody";
// the bus then admits every user. Everything ends with the session.
class WaylandSession
{
public:
    WaylandSession();
    ~WaylandSession();
    WaylandSession(const WaylandSession &) = delete;
    WaylandSession &operator=(const WaylandSession &) = delete;

    // Empty when everything needed is installed; else what is missing.
    static QString missing();
    bool start(QString *error = nullptr);

    QString busAddress() const { return m_busAddress; }
    QString xDisplay() const { return m_xDisplay; }
    // For a client: the Wayland socket, Qt's Wayland back end, XWayland's
    // display and the bus.
    QProcessEnvironment environment(const QProcessEnvironment &base) const;

    // swaymsg -t get_tree.
    QJsonObject tree() const;
    // A window whose title matches, anywhere in the tree; its node.
    QJsonObject window(const QString &titlePrefix) const;
    QString focusedTitle() const;

private:
    QStringList asDesktopUser(const QString &program, const QStringList &args) const;
    QByteArray swaymsg(const QStringList &args) const;
    bool startBus(QString *error);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_sway;
    QString m_busAddress;
    QString m_runtime;
    QString m_ipcSocket;
    QString m_waylandSocket;
    QString m_xDisplay;
};
