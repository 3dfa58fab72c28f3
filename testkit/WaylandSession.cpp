/*
 * Brings up a private desktop in a temporary folder: first a session bus, then sway with waybar
 * and XWayland. The order in start() matters, because sway's environment needs the bus address,
 * commands need sway's IPC socket, and XWayland's display is learned through such a command. What
 * is found on the way is kept in members, from which environment() equips clients. window() and
 * focusedTitle() fetch a new tree through swaymsg on each call, so they need a successful start()
 * first.
 */
#include "WaylandSession.h"

#include "VBoxFixture.h"
#include "X11Session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
constexpr int timeoutMs = 15000;
// Serves as user id and group id alike when the test runs as root. start() gives the desktop's
// files to this id and asDesktopUser() switches to it, so both must use the same value.
constexpr int nobody = 65534;

// Returns without waiting for the program to come up; a failed launch shows only in the process
// state or in the caller's own wait running out. The caller owns the process.
std::unique_ptr<QProcess> launch(const QString &program, const QStringList &args,
    const QProcessEnvironment &env, QProcess::ProcessChannelMode mode)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(mode);
    // Runs in the child between fork and exec. The setting outlives a plain exec, so the helper
    // gets SIGTERM when the test goes away without running destructors.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start(program, args);
    return process;
}

// Searches depth first and returns the first match, testing a node before its children and tiled
// children before floating ones. An empty object means no match, which is why the recursion tests
// isEmpty() before it passes a result up.
QJsonObject findNode(const QJsonObject &node, const std::function<bool(const QJsonObject &)> &match)
{
    if (match(node))
        return node;
    for (const char *children : { "nodes", "floating_nodes" }) {
        const QJsonArray list = node.value(QLatin1String(children)).toArray();
        for (const QJsonValue &child : list) {
            const QJsonObject found = findNode(child.toObject(), match);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}
} // namespace

WaylandSession::WaylandSession() = default;

// Ends sway before the bus, the reverse of the start order, so the desktop does not lose its bus
// while it is still shutting down.
WaylandSession::~WaylandSession()
{
    X11Session::endProcess(m_sway.get());
    X11Session::endProcess(m_bus.get());
}

QString WaylandSession::missing()
{
    QStringList absent;
    for (const char *program : { "sway", "swaymsg", "waybar", "dbus-daemon", "setpriv", "xhost" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            absent << QString::fromLatin1(program);
    }
    // The plugin is loaded at run time from Qt's own plugin folder, so a search of PATH cannot
    // find it. The pattern covers file names with a suffix, such as libqwayland-generic.so.
    const QDir platforms(
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    if (platforms.entryList({ QStringLiteral("libqwayland*") }).isEmpty())
        absent << QStringLiteral("Qt's Wayland plugin (qt6-wayland)");
    return absent.join(QStringLiteral(", "));
}

// Returns the whole command line with the program to execute first, which start() splits into
// first() and mid(1). Without root that is the program itself; under root it is setpriv, which
// changes user and group and then executes the program in its own place, so the QProcess still
// controls the program directly.
QStringList WaylandSession::asDesktopUser(const QString &program, const QStringList &args) const
{
    if (::geteuid() != 0)
        return QStringList { program } + args;
    // The parent-death signal does not survive the change of user: ask again.
    return QStringList { QStringLiteral("setpriv"), QStringLiteral("--pdeathsig=TERM"),
        QStringLiteral("--reuid=%1").arg(nobody), QStringLiteral("--regid=%1").arg(nobody),
        QStringLiteral("--clear-groups"), QStringLiteral("--"), program }
    + args;
}

// Runs dbus-daemon on a configuration written here and reads the address it prints. Success means
// a non-empty m_busAddress; otherwise the daemon's standard error goes into the message.
bool WaylandSession::startBus(QString *error)
{
    const QString busDir = m_dir.filePath(QStringLiteral("bus"));
    QDir().mkpath(busDir);
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    // A session bus admits only its own user unless its policy says otherwise. The test and sway
    // may run as different users, hence the explicit rule for every user. The daemon creates its
    // socket inside busDir, so that folder has to exist before the launch.
    VBoxFixture::writeFile(config,
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n<busconfig>\n  <type>session</type>\n"
                       "  <listen>unix:dir=%1</listen>\n  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                       "  </policy>\n</busconfig>\n")
            .arg(busDir)
            .toUtf8());
    // --nofork keeps the daemon as the direct child, so its state can be watched here and the
    // destructor can end it. Separate channels keep warnings on standard error out of the address
    // read from standard output.
    m_bus = launch(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") },
        QProcessEnvironment::systemEnvironment(), QProcess::SeparateChannels);
    QByteArray line;
    const QDeadlineTimer deadline(timeoutMs);
    // The address is complete only once its newline has arrived, since one read may return part of
    // the line. The state check ends the wait early when the daemon exits, and the 100 ms steps
    // let both it and the deadline be tested regularly.
    while (
        !line.contains('\n') && !deadline.hasExpired() && m_bus->state() != QProcess::NotRunning) {
        m_bus->waitForReadyRead(100);
        line += m_bus->readAllStandardOutput();
    }
    m_busAddress = QString::fromLocal8Bit(line).trimmed();
    if (m_busAddress.isEmpty())
        *error = QStringLiteral("dbus-daemon did not start: ")
            + QString::fromLocal8Bit(m_bus->readAllStandardError());
    return !m_busAddress.isEmpty();
}

// Each stage waits for a visible result of the one before it: socket files, then a display name,
// then xhost's answer. A failure returns at once and leaves what already runs to the destructor.
bool WaylandSession::start(QString *error)
{
    QString reason;
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // The desktop's user must reach its files through the test's folder.
    QFile::setPermissions(m_dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
    if (!startBus(error))
        return false;

    const QString home = m_dir.filePath(QStringLiteral("desktop-home"));
    m_runtime = home + QStringLiteral("/run");
    QDir().mkpath(m_runtime);
    // The runtime folder is expected to be private to its user, unlike the test's folder above,
    // which others may enter.
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    VBoxFixture::writeFile(home + QStringLiteral("/.config/waybar/config"),
        "{ \"layer\": \"top\", \"position\": \"top\", \"height\": 28,\n"
        "  \"modules-left\": [], \"modules-center\": [], \"modules-right\": [\"tray\"],\n"
        "  \"tray\": { \"spacing\": 4 } }\n");
    // XWayland from the start; a window that asks to be activated (as a
    // pager asks for another) is focused.
    VBoxFixture::writeFile(home + QStringLiteral("/sway.conf"),
        "output HEADLESS-1 resolution 1280x800\n"
        "xwayland force\n"
        "focus_on_window_activation focus\n"
        "bar {\n    swaybar_command waybar\n}\n");
    if (::geteuid() == 0) {
        // chown does not descend into folders, so each path is listed by itself; a new file for
        // the desktop needs an entry here too. The home folder must belong to the desktop's user
        // because commands run by sway later create files in it.
        for (const QString &entry : { home, home + QStringLiteral("/run"),
                 home + QStringLiteral("/.config"), home + QStringLiteral("/.config/waybar"),
                 home + QStringLiteral("/.config/waybar/config"),
                 home + QStringLiteral("/sway.conf") }) {
            if (::chown(QFile::encodeName(entry).constData(), nobody, nobody) != 0) {
                *error = QStringLiteral("cannot hand %1 to the desktop's user").arg(entry);
                return false;
            }
        }
    }
    // Starts empty instead of from the test's environment, so a DISPLAY, WAYLAND_DISPLAY or
    // SWAYSOCK of the developer's own desktop cannot leak into sway or its children.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // With these three, wlroots needs no hardware: outputs exist in memory only, missing input
    // devices are no error, and pixman draws on the CPU.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    const QStringList command = asDesktopUser(
        QStringLiteral("sway"), { QStringLiteral("-c"), home + QStringLiteral("/sway.conf") });
    m_sway = launch(command.first(), command.mid(1), env, QProcess::ForwardedErrorChannel);

    const QDir runtime(m_runtime);
    // The two sockets may appear in different polls, so the wait ends only when both are there.
    // QDir::System is needed because sockets are not listed as regular files.
    if (!X11Session::waitFor(
            [&] {
                const QStringList ipc
                    = runtime.entryList({ QStringLiteral("sway-ipc.*.sock") }, QDir::System);
                if (!ipc.isEmpty())
                    m_ipcSocket = runtime.filePath(ipc.first());
                // The ? stands for exactly one character: wayland-1 matches, while the lock file
                // beside it, wayland-1.lock, does not.
                const QStringList sockets
                    = runtime.entryList({ QStringLiteral("wayland-?") }, QDir::System);
                if (!sockets.isEmpty())
                    m_waylandSocket = runtime.filePath(sockets.first());
                return !ipc.isEmpty() && !sockets.isEmpty();
            },
            timeoutMs)) {
        *error = QStringLiteral("sway did not start");
        return false;
    }
    // XWayland's display, as sway hands it to the programs it starts.
    const QString displayFile = home + QStringLiteral("/display");
    // sway runs the command through a shell, which makes the redirection work, and with its own
    // environment, which holds XWayland's DISPLAY.
    swaymsg({ QStringLiteral("exec"), QStringLiteral("printenv DISPLAY > ") + displayFile });
    if (!X11Session::waitFor(
            [&] {
                QFile file(displayFile);
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                m_xDisplay = QString::fromLocal8Bit(file.readAll()).trimmed();
                // The shell creates the file before printenv writes to it, so an empty file means
                // "not yet" and polling goes on.
                return !m_xDisplay.isEmpty();
            },
            timeoutMs)) {
        *error = QStringLiteral("sway started no XWayland");
        return false;
    }
    if (::geteuid() == 0) {
        // XWayland admits its own user only; the test's clients run as root.
        const QString answer = home + QStringLiteral("/xhost");
        swaymsg({ QStringLiteral("exec"),
            QStringLiteral("xhost +si:localuser:root > %1 2>&1").arg(answer) });
        if (!X11Session::waitFor(
                [&] {
                    // Looks for the word in xhost's confirmation instead of for the file alone,
                    // which exists before xhost has done anything.
                    QFile file(answer);
                    return file.open(QIODevice::ReadOnly) && file.readAll().contains("added");
                },
                timeoutMs)) {
            *error = QStringLiteral("XWayland did not admit root");
            return false;
        }
    }
    return true;
}

// Call after start(). The socket is given as a full path, which Wayland clients accept in
// WAYLAND_DISPLAY, so base can keep its own XDG_RUNTIME_DIR. Other variables of base pass through
// unchanged.
QProcessEnvironment WaylandSession::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandSocket);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return env;
}

// Names the socket with -s, so the test's environment needs no SWAYSOCK. Blocks until swaymsg
// ends; after a timeout it is killed and whatever it had printed is returned.
QByteArray WaylandSession::swaymsg(const QStringList &args) const
{
    QProcess msg;
    msg.start(QStringLiteral("swaymsg"), QStringList { QStringLiteral("-s"), m_ipcSocket } + args);
    if (!msg.waitForFinished(timeoutMs))
        msg.kill();
    return msg.readAllStandardOutput();
}

// Output that is not valid JSON gives an empty object, in which window() and focusedTitle() find
// nothing, so a failed query looks like an absent window.
QJsonObject WaylandSession::tree() const
{
    return QJsonDocument::fromJson(
        swaymsg({ QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree") }))
        .object();
}

// The type check leaves out outputs and workspaces, whose names could also begin with the prefix.
// The comparison is case-sensitive: "Edit" finds "Editor" but not "editor".
QJsonObject WaylandSession::window(const QString &titlePrefix) const
{
    return findNode(tree(), [&](const QJsonObject &node) {
        const QString type = node.value(QStringLiteral("type")).toString();
        return (type == QLatin1String("con") || type == QLatin1String("floating_con"))
            && node.value(QStringLiteral("name")).toString().startsWith(titlePrefix);
    });
}

// Takes the focused node whatever its type, so with focus on an empty workspace the result is the
// workspace's name. It is empty when no node has focus.
QString WaylandSession::focusedTitle() const
{
    return findNode(tree(),
        [](const QJsonObject &node) { return node.value(QStringLiteral("focused")).toBool(); })
        .value(QStringLiteral("name"))
        .toString();
}
