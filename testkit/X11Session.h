#pragma once

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

// A private X server for end-to-end tests: Xvfb with icewm and icewm's system
// tray. Input goes through xdotool, screenshots through ImageMagick's import,
// window queries straight to the server over xcb. Every process it starts
// (Xvfb, icewm and the clients) ends with it, also after a failed check; they
// are also told to die with the test process should it crash.
class X11Session
{
public:
    struct Window
    {
        quint32 id = 0;
        quint32 parent = 0;
        QRect geometry; // root coordinates
        QString name; // _NET_WM_NAME, else WM_NAME
        QString instanceName; // WM_CLASS, first part
        QString className; // WM_CLASS, second part
        QStringList types; // _NET_WM_WINDOW_TYPE atom names
        bool overrideRedirect = false;
        bool topLevel = false; // a child of the root window
    };

    X11Session();
    ~X11Session();
    X11Session(const X11Session &) = delete;
    X11Session &operator=(const X11Session &) = delete;

    // Starts Xvfb on a free display and icewm, and waits for the tray.
    bool start(QString *error = nullptr);
    // Before start(): icewm without its XEmbed tray, for scenes whose tray
    // comes from another program.
    void setXEmbedTray(bool enabled) { m_xembedTray = enabled; }
    // Before start(): no icewm at all, for a desktop that brings its own.
    void setWindowManager(bool enabled) { m_windowManagerWanted = enabled; }
    // Before start(): the screen's size in pixels (1280x800 unless set).
    void setScreenSize(const QSize &size) { m_screenSize = size; }
    // Clients get this session bus instead of none.
    void setSessionBus(const QString &address) { m_busAddress = address; }
    QString display() const { return m_display; }
    // The X server's process; 0 before start().
    qint64 serverPid() const { return m_server ? m_server->processId() : 0; }

    // The test's environment for a client of this display: DISPLAY, the xcb
    // platform, and no session bus, so Qt docks its icon into icewm's XEmbed
    // tray instead of looking for a StatusNotifier host.
    QProcessEnvironment environment() const;
    QProcessEnvironment environment(const QProcessEnvironment &base) const;

    // Starts a program that the session ends when it goes (or earlier with
    // stopClient). Its output goes to the test's output.
    QProcess *startClient(
        const QString &program, const QStringList &args, const QProcessEnvironment &environment);
    static void stopClient(QProcess *process);

    // Polls condition, handling events, until it holds or timeoutMs pass.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs);
    // Asks a helper program to end, then ends it.
    static void endProcess(QProcess *process);

    // xdotool on this display; its trimmed standard output.
    QString run(const QStringList &xdotoolArgs, bool *ok = nullptr) const;
    bool click(const QPoint &at, int button = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool key(const QStringList &keys);
    QPoint pointer() const; // root coordinates

    // Saves the whole screen as <artifacts>/<name>.png; the path, or empty.
    QString screenshot(const QString &name) const;
    static QString artifactsDir();

    // Queries, over viewable windows only.
    bool trayReady() const;
    // A window manager has announced itself (_NET_SUPPORTING_WM_CHECK).
    bool windowManagerReady() const;
    QList<Window> windows() const;
    // The icon window docked in the tray: Qt makes its tray icon an
    // override-redirect window, and only an XEmbed tray reparents such a
    // window away from the root.
    std::optional<Window> findTrayIcon(const QString &className) const;
    // Open popups of a client (menus): override-redirect children of the
    // root, tooltips left out.
    QList<Window> popupMenus(const QString &className) const;
    QList<Window> windowsWithName(const QRegularExpression &name) const;
    // The title of _NET_ACTIVE_WINDOW; empty when none.
    QString activeWindowTitle() const;
    // Sizes of the images in a window's _NET_WM_ICON.
    QList<QSize> windowIconSizes(quint32 window) const;
    // The top-level window (a window manager's frame) holding a window, and
    // its place among the top-level windows from the bottom; -1 if none.
    int stackingIndex(quint32 window) const;
    std::optional<Window> window(quint32 id) const;

private:
    bool startServer(QString *error);
    bool startWindowManager(QString *error);
    quint32 atom(const char *name) const;
    QByteArray property(quint32 window, quint32 property, quint32 *type = nullptr) const;
    void collect(quint32 window, quint32 parent, quint32 root, QList<Window> &out) const;
    std::unique_ptr<QProcess> launch(
        const QString &program, const QStringList &args, const QProcessEnvironment &env) const;

    QTemporaryDir m_dir;
    QString m_display;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::vector<std::unique_ptr<QProcess>> m_clients;
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    QSize m_screenSize { 1280, 800 };
    bool m_xembedTray = true;
    bool m_windowManagerWanted = true;
    QString m_busAddress;
};
