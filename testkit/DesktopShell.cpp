/*
 * Brings up one of two desktops and works its tray menu in two different ways: GNOME is asked
 * through scripts run inside the shell, while Plasma is judged by its windows and screenshots and
 * driven by keys. start() fills m_env in stages and shellEnvironment() copies it, so a variable
 * has to be in place before the process that needs it is launched. After start() the order is
 * rememberScreen(), the item's appearance, iconPosition(), openMenu(), then choose() or
 * closeMenu(). Progress is awaited by polling with a time limit, so failures come back as false or
 * nullopt.
 */
#include "DesktopShell.h"

#include "DBusMenuClient.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>

namespace {
constexpr int startTimeoutMs = 90000; // plasmashell on two busy cores
// Limit for a single step, such as a gsettings or convert run, an Eval reply or a menu opening, as
// against a whole desktop coming up.
constexpr int stepTimeoutMs = 20000;
const QString gnomeExtension = QStringLiteral("ubuntu-appindicators@ubuntu.com");

// Makes a JavaScript string literal by borrowing JSON's escaping: the text goes into a one-element
// list, and cutting the first and last character takes off the brackets. A label with quotes or
// backslashes then cannot end the literal early.
QString quoted(const QString &text)
{
    return QString::fromUtf8(
        QJsonDocument::fromVariant(QVariantList { text }).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The item's button in GNOME's top bar, as the shell's own script sees it.
const char *const gnomeButton = "const b = Object.entries(Main.panel.statusArea)"
                                ".find(([k]) => k.startsWith('appindicator'));";

// A window may carry several types; either of these two among them is enough.
bool isPopupMenu(const X11Session::Window &window)
{
    return window.types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_POPUP_MENU"))
        || window.types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"));
}
} // namespace

DesktopShell::DesktopShell(Kind kind, X11Session &session)
    : m_kind(kind)
    , m_session(session)
{
}

DesktopShell::~DesktopShell() = default;

std::optional<DesktopShell::Kind> DesktopShell::kindNamed(const QString &name)
{
    if (name == QLatin1String("plasma"))
        return Kind::Plasma;
    if (name == QLatin1String("gnome"))
        return Kind::Gnome;
    return std::nullopt;
}

QString DesktopShell::name() const
{
    return m_kind == Kind::Plasma ? QStringLiteral("plasma") : QStringLiteral("gnome");
}

// An empty result means that nothing is missing.
QString DesktopShell::missing(Kind kind)
{
    QStringList programs { QStringLiteral("dbus-daemon"), QStringLiteral("dbus-monitor"),
        QStringLiteral("Xvfb"), QStringLiteral("xdotool"), QStringLiteral("convert") };
    if (kind == Kind::Plasma)
        programs << QStringLiteral("plasmashell") << QStringLiteral("kwin_x11");
    else
        programs << QStringLiteral("gnome-shell") << QStringLiteral("gsettings");
    QStringList absent;
    for (const QString &program : std::as_const(programs)) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            absent << program;
    }
    // Only the system-wide folder counts: the shell runs with a temporary home, so an extension
    // installed in the user's own home would not be found there.
    if (kind == Kind::Gnome
        && !QFile::exists(QStringLiteral("/usr/share/gnome-shell/extensions/") + gnomeExtension))
        absent << gnomeExtension;
    return absent.join(QLatin1Char(' '));
}

QProcessEnvironment DesktopShell::environment(const QProcessEnvironment &base) const
{
    // m_env goes in last, so the desktop's variables win over both base and what the session sets.
    QProcessEnvironment env = m_session.environment(base);
    for (const QString &key : m_env.keys())
        env.insert(key, m_env.value(key));
    return env;
}

QProcessEnvironment DesktopShell::shellEnvironment() const
{
    // The desktop's own home: its settings never reach Ostrel's.
    QProcessEnvironment env = environment(QProcessEnvironment::systemEnvironment());
    const QString home = m_home.path();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // The base here is the test process's own environment, so a value set there would otherwise be
    // passed on to the desktop and to what it launches.
    env.remove(QStringLiteral("VBOX_USER_HOME"));
    return env;
}

// Works in order of dependency: folders and variables, GNOME's system bus, the session bus, the
// desktop's processes, and last the checks that the tray and the screen are ready. On failure it
// returns false with the reason in *error, which must not be null.
bool DesktopShell::start(QString *error)
{
    if (!m_home.isValid() || !m_runtime.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // A runtime folder has to be accessible to its owner alone, or programs that check its mode
    // may reject it.
    QFile::setPermissions(
        m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    // Mesa's software OpenGL: there is no GPU.
    m_env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    if (m_kind == Kind::Plasma) {
        m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        m_env.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
        m_env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    } else {
        m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        // With dconf the values written by the gsettings runs below are stored where the later
        // gnome-shell process reads them; a backend held in memory would lose them with each run.
        m_env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
        // The shell will not start without a system bus; nothing on it is needed.
        if (!m_systemBus.start(shellEnvironment(), error))
            return false;
        // The address is known only once the bus runs, and it must be in m_env before the session
        // bus starts, because that bus hands its environment on.
        m_env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBus.address());
    }
    // Services the bus starts on demand (kded5, dconf) get its environment.
    if (!m_bus.start(shellEnvironment(), error))
        return false;
    // This has to come before env is built, as shellEnvironment() starts from the session's
    // environment and the clients need the address.
    m_session.setSessionBus(m_bus.address());
    const QProcessEnvironment env = shellEnvironment();
    DBusMenuClient host(m_bus.address());

    if (m_kind == Kind::Plasma) {
        // kwin for the windows (switching needs a window manager), then the shell.
        QProcessEnvironment kwin = env;
        // N turns KWin's compositing off. It is set in a separate copy, so plasmashell does not
        // get it.
        kwin.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("N"));
        m_session.startClient(QStringLiteral("kwin_x11"), { QStringLiteral("--replace") }, kwin);
        if (!X11Session::waitFor(
                [this] { return m_session.windowManagerReady(); }, startTimeoutMs)) {
            *error = QStringLiteral("kwin_x11 did not start");
            return false;
        }
        m_session.startClient(QStringLiteral("plasmashell"), {}, env);
    } else {
        // One run enables the extension, the other lifts the switch that turns user extensions off
        // altogether. Both finish before gnome-shell is launched, so it finds them set at
        // start-up.
        for (const QStringList &args :
            { QStringList { QStringLiteral("set"), QStringLiteral("org.gnome.shell"),
                  QStringLiteral("enabled-extensions"),
                  QStringLiteral("['%1']").arg(gnomeExtension) },
                QStringList { QStringLiteral("set"), QStringLiteral("org.gnome.shell"),
                    QStringLiteral("disable-user-extensions"), QStringLiteral("false") } }) {
            QProcess gsettings;
            gsettings.setProcessEnvironment(env);
            gsettings.setProcessChannelMode(QProcess::MergedChannels);
            gsettings.start(QStringLiteral("gsettings"), args);
            // A gsettings that cannot be started or hangs fails here just like a non-zero exit
            // code. The merged channels bring its own message into the error text.
            if (!gsettings.waitForFinished(stepTimeoutMs) || gsettings.exitCode() != 0) {
                *error = QStringLiteral("gsettings failed: ")
                    + QString::fromLocal8Bit(gsettings.readAll());
                return false;
            }
        }
        // Unsafe mode lets the test ask the shell where the icon and the
        // menu's entries are.
        m_session.startClient(QStringLiteral("gnome-shell"),
            { QStringLiteral("--x11"), QStringLiteral("--replace"),
                QStringLiteral("--unsafe-mode") },
            env);
    }
    // Registration on the bus says nothing about what is on the screen yet, which is why each
    // desktop gets a second check below.
    if (!X11Session::waitFor([&] { return host.hostRegistered(); }, startTimeoutMs)) {
        *error = name() + QStringLiteral(": no StatusNotifier host registered");
        return false;
    }
    if (m_kind == Kind::Plasma) {
        // The panel is drawn: its dock window shows.
        const bool panel = X11Session::waitFor(
            [this] {
                const auto windows = m_session.windows();
                return std::any_of(windows.cbegin(), windows.cend(), [](const auto &window) {
                    return window.types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK"));
                });
            },
            startTimeoutMs);
        if (!panel) {
            *error = QStringLiteral("plasmashell showed no panel");
            return false;
        }
    } else {
        // The shell opens the overview at the end of its start-up.
        const bool shown = X11Session::waitFor(
            [this] {
                // Each poll asks anew. During start-up the script yields 'starting'; after that
                // the comma operator runs hide() first and yields 'true' while the overview is
                // visible or still moving, then 'false', the one value that ends the wait.
                return eval(QStringLiteral(
                           "Main.layoutManager._startingUp ? 'starting' : (Main.overview.hide(),"
                           " String(Main.overview.visible || Main.overview.animationInProgress))"))
                    == QLatin1String("false");
            },
            startTimeoutMs);
        if (!shown) {
            *error = QStringLiteral("gnome-shell's overview did not close");
            return false;
        }
    }
    return true;
}

// Runs script inside GNOME Shell and returns the value of its last expression. A failed call, a
// refused script and a script that yields '' all give an empty string, so callers look for a
// definite value and take anything else as not there yet.
QString DesktopShell::eval(const QString &script) const
{
    // The connection stays registered under this name, so later calls reuse it instead of
    // connecting again.
    QDBusConnection bus
        = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("ostrel-shell-eval"));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
        QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.gnome.Shell"),
        QStringLiteral("Eval"));
    call << script;
    const QDBusMessage reply = bus.call(call, QDBus::Block, stepTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2
        || !reply.arguments().at(0).toBool())
        return QString();
    // The result comes as JSON.
    const QString json = reply.arguments().at(1).toString();
    // The bare value is wrapped in an array so that it parses as a document: "812,14" with its
    // quotes becomes ["812,14"] and is returned without them. A value that is not a string is
    // returned as its JSON text.
    const QJsonDocument document
        = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(json).toUtf8());
    const QJsonValue value = document.array().at(0);
    return value.isString() ? value.toString() : json;
}

void DesktopShell::rememberScreen()
{
    // On Plasma an empty m_before makes iconPosition() return nullopt.
    m_before = m_session.screenshot(name() + QStringLiteral("-before-ostrel"));
}

// Can be polled while the item is still on its way. On Plasma every call that gets this far takes
// a new screenshot and compares it with the remembered one.
std::optional<QPoint> DesktopShell::iconPosition() const
{
    static const QRegularExpression pair(QStringLiteral("^(\\d+),(\\d+)$"));
    if (m_kind == Kind::Gnome) {
        // A missing button yields '', which the pattern rejects. Otherwise the script gives the
        // button's middle: at 1100,0 with a size of 30 by 28 it yields "1115,14". Negative
        // coordinates do not match either.
        const QString at = eval(QString::fromLatin1(gnomeButton)
            + QStringLiteral("if (!b) ''; else { const [x, y] = b[1].get_transformed_position();"
                             " Math.round(x + b[1].width / 2) + ',' +"
                             " Math.round(y + b[1].height / 2); }"));
        const auto match = pair.match(at);
        if (!match.hasMatch())
            return std::nullopt;
        return QPoint(match.captured(1).toInt(), match.captured(2).toInt());
    }
    // Plasma: what changed in the panel's right half (its tray and clock;
    // the task manager on the left shows new windows) since
    // rememberScreen(). The new icon is the left end of the change: the
    // icons right of it moved over.
    const QString after = m_session.screenshot(name() + QStringLiteral("-after-ostrel"));
    if (m_before.isEmpty() || after.isEmpty())
        return std::nullopt;
    QProcess convert;
    // Both pictures are cropped to 640 by 800 from x 640, which is the right half of a screen 1280
    // wide. Their difference is cut at 10% so that faint changes turn black, -trim removes the
    // unchanged border, and info: prints the size and offset of what is left.
    convert.start(QStringLiteral("convert"),
        { m_before, after, QStringLiteral("-crop"), QStringLiteral("640x800+640+0"),
            QStringLiteral("+repage"), QStringLiteral("-compose"), QStringLiteral("difference"),
            QStringLiteral("-composite"), QStringLiteral("-threshold"), QStringLiteral("10%"),
            QStringLiteral("-trim"), QStringLiteral("info:") });
    if (!convert.waitForFinished(stepTimeoutMs))
        return std::nullopt;
    // Output containing " 120x30 640x800+500+765" gives a changed box 120 wide and 30 high at
    // 500,765 within the crop.
    static const QRegularExpression box(
        QStringLiteral(" (\\d+)x(\\d+) \\d+x\\d+\\+(\\d+)\\+(\\d+)"));
    const auto match = box.match(QString::fromLocal8Bit(convert.readAllStandardOutput()));
    if (!match.hasMatch())
        return std::nullopt;
    // The box's width is left out, since it also spans the icons that moved. A height under 8 is
    // taken as too small to be an icon.
    const int height = match.captured(2).toInt();
    // The offset counts from the crop's left edge, so 640 is added back. The crop starts at the
    // top, so y needs no such step.
    const int x = 640 + match.captured(3).toInt();
    const int y = match.captured(4).toInt();
    // Only below the screen's middle: the panel sits at the bottom.
    if (height < 8 || y < 400)
        return std::nullopt;
    // The icon is taken to be as wide as the change is high, but at most 22. For a box 30 high at
    // 500,765 in the crop, x is 1140 + 11 = 1151 and y is 765 + 15 = 780.
    return QPoint(x + std::min(height, 22) / 2, y + height / 2);
}

// GNOME reports the state of the button's menu, where a missing button counts as closed. On Plasma
// the class test keeps popups of other programs, Ostrel's own among them, from counting.
bool DesktopShell::menuOpen() const
{
    if (m_kind == Kind::Gnome)
        return eval(QString::fromLatin1(gnomeButton)
                   + QStringLiteral("b ? String(b[1].menu.isOpen) : 'none'"))
            == QLatin1String("true");
    const auto windows = m_session.windows();
    return std::any_of(windows.cbegin(), windows.cend(), [](const X11Session::Window &window) {
        return isPopupMenu(window) && window.className.contains(QStringLiteral("plasmashell"));
    });
}

// Expects a point from iconPosition(). A click that was sent but opened nothing is reported as
// false after the time limit.
bool DesktopShell::openMenu(QPoint icon)
{
    if (m_kind == Kind::Gnome)
        eval(QStringLiteral("Main.overview.hide()"));
    if (!m_session.click(icon, m_kind == Kind::Plasma ? 3 : 1))
        return false;
    return X11Session::waitFor([this] { return menuOpen(); }, stepTimeoutMs);
}

// Finds an entry by its exact text, the first match winning, and with a non-empty child goes on to
// that entry in its submenu. No button, no such entry and an entry not on the screen all give
// nullopt, so choose() can poll until the entry can be clicked.
std::optional<QPoint> DesktopShell::gnomeEntryCentre(
    const QString &label, const QString &child) const
{
    // The two-argument arg() fills all places in one pass, so a label that itself contains %2 is
    // left as it is. An empty child becomes '', which is false in JavaScript, and the submenu step
    // is skipped. The mapped test rejects entries of a submenu that is still closed.
    const QString script = QString::fromLatin1(gnomeButton)
        + QStringLiteral("const named = (m, l) => m._getMenuItems().find("
                         "i => i.label && i.label.text === l);"
                         "let it = b ? named(b[1].menu, %1) : null;"
                         "if (it && %2) it = it.menu ? named(it.menu, %2) : null;"
                         "if (!it || !it.mapped) ''; else {"
                         " const [x, y] = it.get_transformed_position();"
                         " Math.round(x + it.width / 2) + ',' + Math.round(y + it.height / 2); }")
              .arg(quoted(label), child.isEmpty() ? QStringLiteral("''") : quoted(child));
    static const QRegularExpression pair(QStringLiteral("^(\\d+),(\\d+)$"));
    const auto match = pair.match(eval(script));
    if (!match.hasMatch())
        return std::nullopt;
    return QPoint(match.captured(1).toInt(), match.captured(2).toInt());
}

// The menu must already be open. GNOME goes by the labels and uses childIndex only to tell whether
// a submenu entry is wanted; Plasma goes by the two numbers and ignores the labels.
bool DesktopShell::choose(
    int index, const QString &label, int childIndex, const QString &childLabel)
{
    if (m_kind == Kind::Gnome) {
        // The shell's menu shows a submenu inside itself once its entry is clicked.
        std::optional<QPoint> at;
        // The wait stores the position in at, and the click is evaluated only if the wait
        // succeeded, so *at holds a value there.
        if (!X11Session::waitFor(
                [&] { return (at = gnomeEntryCentre(label, {})).has_value(); }, stepTimeoutMs)
            || !m_session.click(*at))
            return false;
        if (childIndex < 0)
            return true;
        return X11Session::waitFor(
                   [&] { return (at = gnomeEntryCentre(label, childLabel)).has_value(); },
                   stepTimeoutMs)
            && m_session.click(*at);
    }
    // Plasma's menu takes the keyboard as it opens: the keys a user presses.
    QStringList keys;
    // Nothing is selected in a freshly opened menu, so the first Down lands on entry 0: index 2
    // takes three presses.
    for (int i = 0; i <= index; ++i)
        keys << QStringLiteral("Down");
    if (childIndex < 0)
        return m_session.key(keys + QStringList { QStringLiteral("Return") });
    keys << QStringLiteral("Right");
    if (!m_session.key(keys))
        return false;
    // The submenu is filled as it opens: wait for its window.
    const bool opened = X11Session::waitFor(
        [this] {
            const auto windows = m_session.windows();
            // The main menu is one popup already, so the submenu makes two.
            return std::count_if(windows.cbegin(), windows.cend(), isPopupMenu) >= 2;
        },
        stepTimeoutMs);
    if (!opened)
        return false;
    // Home puts the selection on the first entry whether or not opening the submenu selected one.
    // Counting therefore starts at 0 here: childIndex 2 takes two Downs, not three.
    QStringList childKeys { QStringLiteral("Home") };
    for (int i = 0; i < childIndex; ++i)
        childKeys << QStringLiteral("Down");
    return m_session.key(childKeys + QStringList { QStringLiteral("Return") });
}

bool DesktopShell::closeMenu()
{
    // Without an open menu, Escape would go to whatever has the keyboard, so nothing is sent and
    // the call succeeds.
    if (!menuOpen())
        return true;
    return m_session.key({ QStringLiteral("Escape") })
        && X11Session::waitFor([this] { return !menuOpen(); }, stepTimeoutMs);
}
