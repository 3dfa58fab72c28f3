/*
 * Runs a private Xvfb, usually with icewm, and lets a test drive and inspect it. start() brings up
 * the server, opens the xcb connection and stores the root window, on which the queries build; the
 * window manager follows because it needs the display. Input and screenshots go through
 * short-lived tools that are given the same display. windows() walks the window tree into a list
 * of snapshots, and the tray, menu and name searches are filters over that list. Shutdown runs the
 * other way round, with the server last.
 */
#include "X11Session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <csignal>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace {
constexpr int startTimeoutMs = 15000;
constexpr int toolTimeoutMs = 15000;

// The icewm the tests need: a tray, nothing that moves or changes by itself.
const char *const icewmPreferences = "TaskBarShowTray=1\n"
                                     "TaskBarEnableSystemTray=1\n"
                                     "TaskBarShowClock=0\n"
                                     "TaskBarShowAPMStatus=0\n"
                                     "TaskBarShowCPUStatus=0\n"
                                     "TaskBarShowNetStatus=0\n"
                                     "TaskBarShowMEMStatus=0\n"
                                     "TaskBarShowMailboxStatus=0\n"
                                     "ShowWelcome=0\n"
                                     "ToolTipDelay=5000\n";

// Owns one reply that xcb allocated with malloc and frees it at the end of the scope. A null reply
// means the request failed, so test the object before using ->. A copy would free the same reply
// twice; keep each reply in a single variable.
template <typename Reply> struct Freed
{
    Reply *reply;
    ~Freed() { std::free(reply); }
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};
// Deduces the reply type for the caller. The result is built directly in the caller's variable, so
// no temporary frees the reply early.
template <typename Reply> Freed<Reply> freed(Reply *reply)
{
    return Freed<Reply> { reply };
}
} // namespace

X11Session::X11Session() = default;

// Clients end first, the latest started first, and the server last, since the others are connected
// to it and would otherwise die of a lost connection instead of closing normally.
X11Session::~X11Session()
{
    for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it)
        endProcess(it->get());
    m_clients.clear();
    if (m_connection)
        xcb_disconnect(m_connection);
    endProcess(m_windowManager.get());
    endProcess(m_server.get());
}

// Only prepares the process. The caller chooses the channel mode and then calls start(), because
// that mode has to be set before the program runs.
std::unique_ptr<QProcess> X11Session::launch(
    const QString &program, const QStringList &args, const QProcessEnvironment &env) const
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(args);
    process->setProcessEnvironment(env);
    // A crashed or killed test must not leave its X server behind.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    return process;
}

// Each failing step fills in the reason and lands in a branch that falls through to the report at
// the end; only the last else means that all steps passed. The steps write to a local string, so
// callers may pass no error pointer.
bool X11Session::start(QString *error)
{
    QString reason;
    if (!m_dir.isValid())
        reason = QStringLiteral("no temporary folder");
    else if (!startServer(&reason)) {
    } else if (m_windowManagerWanted && !startWindowManager(&reason)) {
    } else
        return true;
    if (error)
        *error = reason;
    return false;
}

bool X11Session::startServer(QString *error)
{
    // Xvfb picks a free display itself and writes its number to the given
    // descriptor once it accepts connections: no race with other servers.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt replaces the former process, which was ended at the bottom of the loop.
        // -noreset keeps the server's state when its last client disconnects. The screen argument
        // reads 1280x800x24 for the default size.
        m_server = launch(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"),
                QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height()),
                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset") },
            QProcessEnvironment::systemEnvironment());
        m_server->setProcessChannelMode(QProcess::SeparateChannels);
        m_server->start();
        QByteArray number;
        // The limit holds for each attempt, so three servers that hang can take 45 seconds in all.
        // One that exits is noticed sooner through its state.
        const QDeadlineTimer deadline(startTimeoutMs);
        while (!number.contains('\n') && !deadline.hasExpired()
            && m_server->state() != QProcess::NotRunning) {
            m_server->waitForReadyRead(100);
            number += m_server->readAllStandardOutput();
        }
        // The newline proves that the number is complete: "1" might still become "12". For "7\n"
        // the display becomes ":7".
        if (number.contains('\n')) {
            m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
            int screen = 0;
            m_connection = xcb_connect(m_display.toLatin1().constData(), &screen);
            // xcb_connect returns an object even on failure, so the error has to be asked for, and
            // the failed object still has to be released.
            if (!xcb_connection_has_error(m_connection)) {
                xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
                // Steps to the screen that xcb_connect chose. A display name without a screen
                // part, such as ":7", gives screen 0, and the loop does nothing.
                for (int i = 0; i < screen; ++i)
                    xcb_screen_next(&it);
                m_root = it.data->root;
                return true;
            }
            xcb_disconnect(m_connection);
            // Cleared so that the destructor does not disconnect it a second time and the queries
            // that test for a connection see none.
            m_connection = nullptr;
        }
        *error = QStringLiteral("Xvfb did not start: ")
            + QString::fromLocal8Bit(m_server->readAllStandardError());
        endProcess(m_server.get());
    }
    return false;
}

// Writes the preferences, starts icewm and waits until it is usable. The display must be up, as
// both icewm's environment and the readiness check depend on it.
bool X11Session::startWindowManager(QString *error)
{
    // A home of its own, so the user's icewm settings never apply.
    const QString home = m_dir.filePath(QStringLiteral("icewm-home"));
    const QString config = home + QStringLiteral("/.icewm");
    QDir().mkpath(config);
    QFile preferences(config + QStringLiteral("/preferences"));
    if (!preferences.open(QIODevice::WriteOnly) || preferences.write(icewmPreferences) < 0) {
        *error = QStringLiteral("cannot write icewm's preferences");
        return false;
    }
    // These lines follow the ones that set the same keys to 1, and count on icewm to let the later
    // value win.
    if (!m_xembedTray)
        preferences.write("TaskBarShowTray=0\nTaskBarEnableSystemTray=0\n");
    // Closing writes out QFile's buffer, so icewm finds the complete file when it starts.
    preferences.close();
    QProcessEnvironment env = environment(QProcessEnvironment::systemEnvironment());
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("ICEWM_PRIVCFG"), config);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_windowManager = launch(QStringLiteral("icewm"), {}, env);
    // Merged, so that the error message below contains what icewm wrote on either channel.
    m_windowManager->setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager->start();
    // With the tray switched off, waiting for one would run into the timeout. The check then looks
    // for the window id, 4 bytes long, that a running window manager stores on the root window.
    const auto ready = [this] {
        return m_xembedTray ? trayReady()
                            : property(m_root, atom("_NET_SUPPORTING_WM_CHECK")).size() >= 4;
    };
    if (!waitFor(ready, startTimeoutMs)) {
        *error = QStringLiteral("icewm's tray did not appear: ")
            + QString::fromLocal8Bit(m_windowManager->readAll());
        return false;
    }
    return true;
}

QProcessEnvironment X11Session::environment() const
{
    return environment(QProcessEnvironment::systemEnvironment());
}

// Replaces the variables that would lead a client away from this server. Without WAYLAND_DISPLAY,
// toolkits that prefer Wayland cannot end up on the developer's desktop.
QProcessEnvironment X11Session::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With the variable unset, D-Bus would look for a default bus by itself. An address at which
    // no socket exists makes the connection fail instead.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        m_busAddress.isEmpty()
            ? QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-session-bus"))
            : m_busAddress);
    return env;
}

// The session keeps ownership; the pointer stays valid until the session is destroyed, even when
// later clients make the vector grow. Returns before the client has shown a window, so follow it
// with waitFor().
QProcess *X11Session::startClient(
    const QString &program, const QStringList &args, const QProcessEnvironment &environment)
{
    m_clients.push_back(launch(program, args, environment));
    QProcess *process = m_clients.back().get();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    return process;
}

// The process stays in m_clients, so the caller's pointer remains usable, for instance to read the
// exit code. The destructor skips it because it no longer runs.
void X11Session::stopClient(QProcess *process)
{
    endProcess(process);
}

// Tests the condition before the deadline, so one that already holds succeeds even with a timeout
// of 0. The time spent inside condition() comes on top, as the deadline is looked at only between
// calls.
bool X11Session::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Handles events while it waits; a plain sleep would keep the test's own windows, timers
        // and signals from making progress.
        QTest::qWait(20);
    }
    return true;
}

// Blocks until xdotool ends or the limit passes. ok demands a normal exit with code 0, while the
// output is returned in either case, so check ok before relying on it.
QString X11Session::run(const QStringList &xdotoolArgs, bool *ok) const
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment());
    xdotool.start(QStringLiteral("xdotool"), xdotoolArgs);
    const bool finished = xdotool.waitForFinished(toolTimeoutMs);
    if (!finished)
        xdotool.kill();
    if (ok)
        *ok = finished && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

// Builds one xdotool command chain, so the modifiers are held exactly around the click. Shift and
// Ctrl with button 1 at (10, 20) gives: mousemove --sync 10 20 keydown shift+ctrl click 1 keyup
// shift+ctrl.
bool X11Session::click(const QPoint &at, int button, Qt::KeyboardModifiers modifiers)
{
    QStringList held;
    if (modifiers & Qt::ShiftModifier)
        held << QStringLiteral("shift");
    if (modifiers & Qt::ControlModifier)
        held << QStringLiteral("ctrl");
    if (modifiers & Qt::AltModifier)
        held << QStringLiteral("alt");
    // --sync returns once the pointer is there, so the click lands on target;
    // but it waits forever when the pointer is there already.
    QStringList args;
    // When the position is unknown, pointer() returns (-1, -1), which differs from a target on the
    // screen, so the move is still sent.
    if (pointer() != at)
        args << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(at.x())
             << QString::number(at.y());
    if (!held.isEmpty())
        args << QStringLiteral("keydown") << held.join(QLatin1Char('+'));
    args << QStringLiteral("click") << QString::number(button);
    if (!held.isEmpty())
        args << QStringLiteral("keyup") << held.join(QLatin1Char('+'));
    bool ok = false;
    run(args, &ok);
    return ok;
}

QPoint X11Session::pointer() const
{
    if (!m_connection)
        return QPoint(-1, -1);
    auto reply = freed(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    return reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
}

// Passes all keys to one xdotool call, which presses them in order. A combination is a single
// entry, such as "ctrl+a".
bool X11Session::key(const QStringList &keys)
{
    bool ok = false;
    run(QStringList { QStringLiteral("key") } + keys, &ok);
    return ok;
}

QString X11Session::artifactsDir()
{
    // The macro has to be a string literal, since it is joined with the suffix at compile time.
    const QString dir = QStringLiteral(OSTREL_BUILD_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir;
}

// Needs the connection from start(). Useful with setWindowManager(false), where start() does not
// wait for a window manager and the test has to do so itself.
bool X11Session::windowManagerReady() const
{
    return property(m_root, atom("_NET_SUPPORTING_WM_CHECK")).size() >= 4;
}

QString X11Session::screenshot(const QString &name) const
{
    const QString path = artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    // Removes the picture of an earlier run, so the existence check at the end cannot succeed with
    // an old file.
    QFile::remove(path);
    QProcess import;
    import.start(QStringLiteral("import"),
        { QStringLiteral("-display"), m_display, QStringLiteral("-window"), QStringLiteral("root"),
            path });
    if (!import.waitForFinished(toolTimeoutMs) || import.exitCode() != 0) {
        import.kill();
        return QString();
    }
    return QFileInfo::exists(path) ? path : QString();
}

// The 0 asks the server to create an atom that does not exist yet, so XCB_ATOM_NONE comes back
// only when the request itself fails.
quint32 X11Session::atom(const char *name) const
{
    auto reply = freed(xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : quint32(XCB_ATOM_NONE);
}

// Returns a copy of the raw bytes, which outlives the reply. An absent property and a failed
// request both give an empty array. The length limit counts 4-byte units, so at most 262144 bytes
// are read and a longer value is cut there.
QByteArray X11Session::property(quint32 window, quint32 property, quint32 *type) const
{
    auto reply = freed(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 65536),
        nullptr));
    if (type)
        *type = reply ? reply->type : quint32(XCB_ATOM_NONE);
    if (!reply)
        return QByteArray();
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.reply)),
        xcb_get_property_value_length(reply.reply));
}

// A tray announces itself by owning the selection named for its screen; S0 is screen 0, the one
// startServer() sets up. No owner means no tray yet.
bool X11Session::trayReady() const
{
    if (!m_connection)
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S0";
    auto reply = freed(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, atom(name.constData())), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

// Describes one window, or nothing if it has gone or is not viewable, which includes a mapped
// window inside an unmapped parent. parent and topLevel keep their defaults here; only collect()
// fills them in.
std::optional<X11Session::Window> X11Session::window(quint32 id) const
{
    auto attributes = freed(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, id), nullptr));
    auto geometry
        = freed(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), nullptr));
    // The position in the geometry reply is relative to the parent. Translating the window's own
    // origin gives root coordinates: without borders, a window at (3, 20) in a frame at (100, 50)
    // is reported at (103, 70).
    auto origin = freed(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), nullptr));
    if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    Window result;
    result.id = id;
    result.overrideRedirect = attributes->override_redirect;
    result.geometry = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    // The property holds two strings, each ended by a zero byte: "app\0App\0" splits into "app",
    // "App" and an empty rest. value() gives an empty string where a part is missing.
    const QList<QByteArray> wmClass = property(id, XCB_ATOM_WM_CLASS).split('\0');
    result.instanceName = QString::fromLocal8Bit(wmClass.value(0));
    result.className = QString::fromLocal8Bit(wmClass.value(1));
    QByteArray name = property(id, atom("_NET_WM_NAME"));
    result.name = name.isEmpty() ? QString::fromLatin1(property(id, XCB_ATOM_WM_NAME))
                                 : QString::fromUtf8(name);
    const QByteArray types = property(id, atom("_NET_WM_WINDOW_TYPE"));
    // The value is a row of 4-byte atoms, so 8 bytes give two type names. The bound keeps an
    // incomplete last entry from being read.
    for (int i = 0; i + 4 <= types.size(); i += 4) {
        const auto type = *reinterpret_cast<const xcb_atom_t *>(types.constData() + i);
        auto typeName = freed(
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, type), nullptr));
        // xcb's names have no terminating zero, so the length has to be passed along.
        if (typeName)
            result.types << QString::fromLatin1(xcb_get_atom_name_name(typeName.reply),
                xcb_get_atom_name_name_length(typeName.reply));
    }
    return result;
}

// Adds a window before its children, and siblings from bottom to top. The root is the starting
// point and is not listed itself.
void X11Session::collect(quint32 id, quint32 parent, quint32 root, QList<Window> &out) const
{
    if (id != root) {
        std::optional<Window> found = window(id);
        if (!found)
            return; // an unmapped window hides its whole subtree
        found->parent = parent;
        found->topLevel = parent == root;
        out.append(*found);
    }
    auto tree
        = freed(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, id), nullptr));
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.reply);
    for (int i = 0; i < xcb_query_tree_children_length(tree.reply); ++i)
        collect(children[i], id, root, out);
}

// Takes a snapshot under a server grab, which holds back the requests of other clients during the
// walk. Do not wait for a client between grab and ungrab: it could not answer.
QList<X11Session::Window> X11Session::windows() const
{
    QList<Window> result;
    if (!m_connection)
        return result;
    // Windows may vanish while the tree is walked; their failed requests
    // simply leave them out.
    xcb_grab_server(m_connection);
    collect(m_root, 0, m_root, result);
    xcb_ungrab_server(m_connection);
    // xcb only queues the ungrab. Without the flush it might stay in the buffer and leave the
    // other clients frozen.
    xcb_flush(m_connection);
    return result;
}

// Menus are override-redirect as well, but they are children of the root; topLevel is what tells
// the docked icon from them. With several matches, the first in tree order is returned.
std::optional<X11Session::Window> X11Session::findTrayIcon(const QString &className) const
{
    for (const Window &candidate : windows()) {
        if (candidate.className == className && candidate.overrideRedirect && !candidate.topLevel)
            return candidate;
    }
    return std::nullopt;
}

// The mirror image of findTrayIcon(): the same class and flag, but directly under the root.
// Windows up to 1 pixel wide are not counted as menus.
QList<X11Session::Window> X11Session::popupMenus(const QString &className) const
{
    QList<Window> result;
    for (const Window &candidate : windows()) {
        if (candidate.className == className && candidate.overrideRedirect && candidate.topLevel
            && !candidate.types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP"))
            && candidate.geometry.width() > 1)
            result.append(candidate);
    }
    return result;
}

// Leaves out windows without a class even if their name matches. The pattern may match anywhere in
// the title, so "Set" also finds "Settings"; anchor it for an exact title.
QList<X11Session::Window> X11Session::windowsWithName(const QRegularExpression &name) const
{
    QList<Window> result;
    for (const Window &candidate : windows()) {
        if (!candidate.className.isEmpty() && name.match(candidate.name).hasMatch())
            result.append(candidate);
    }
    return result;
}

// Relies on the window manager to keep the property on the root current. A value shorter than one
// 4-byte id and an id of none both mean that no window is active.
QString X11Session::activeWindowTitle() const
{
    if (!m_connection)
        return QString();
    const QByteArray active = property(m_root, atom("_NET_ACTIVE_WINDOW"));
    if (active.size() < 4)
        return QString();
    const quint32 id = *reinterpret_cast<const xcb_window_t *>(active.constData());
    if (id == XCB_WINDOW_NONE)
        return QString();
    const QByteArray name = property(id, atom("_NET_WM_NAME"));
    return name.isEmpty() ? QString::fromLatin1(property(id, XCB_ATOM_WM_NAME))
                          : QString::fromUtf8(name);
}

// The property is a row of images, each with width, height and then one value per pixel. For 16x16
// and 32x32 there are 2 + 256 + 2 + 1024 = 1284 values: i goes from 0 to 258 to 1284, where the
// loop ends.
QList<QSize> X11Session::windowIconSizes(quint32 window) const
{
    QList<QSize> sizes;
    const QByteArray data = property(window, atom("_NET_WM_ICON"));
    const auto *values = reinterpret_cast<const quint32 *>(data.constData());
    const qsizetype count = data.size() / 4;
    for (qsizetype i = 0; i + 2 <= count;) {
        const QSize size { int(values[i]), int(values[i + 1]) };
        // Stops at an empty size or an image whose pixels exceed the remaining values, keeping the
        // sizes found so far. The product is formed in qsizetype because two large ints could
        // overflow.
        if (size.isEmpty() || qsizetype(size.width()) * size.height() > count - i - 2)
            break;
        sizes.append(size);
        i += 2 + qsizetype(size.width()) * size.height();
    }
    return sizes;
}

// Climbs from the window to the ancestor directly below the root, then looks up that ancestor's
// place among the root's children. A client in a frame therefore gets the frame's index, and a
// higher index lies further up. Unmapped children count too, so compare indices instead of
// expecting fixed values.
int X11Session::stackingIndex(quint32 window) const
{
    if (!m_connection)
        return -1;
    quint32 topLevel = window;
    for (;;) {
        auto tree = freed(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, topLevel), nullptr));
        if (!tree)
            return -1;
        // The root itself has no parent. It ends the climb here and then gives -1, as it is not
        // among its own children.
        if (tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
            break;
        topLevel = tree->parent;
    }
    auto tree
        = freed(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return -1;
    // The root's children come bottom first.
    const xcb_window_t *children = xcb_query_tree_children(tree.reply);
    for (int i = 0; i < xcb_query_tree_children_length(tree.reply); ++i) {
        if (children[i] == topLevel)
            return i;
    }
    return -1;
}

// Accepts null and processes that have already ended, so it may be called twice. It blocks for up
// to 3 seconds after the polite request and as long again after the kill. The QProcess object
// itself is not deleted.
void X11Session::endProcess(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}
