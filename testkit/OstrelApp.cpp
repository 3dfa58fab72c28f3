/*
 * Installs the built program, runs it in an X11 session against a fixture's home and a simulated
 * tool, and works its tray icon and menu from outside. start() returns once the icon is docked and
 * leaves the process in m_process, which waitMachinesRead() needs. The menu methods find their
 * windows by the class name alone. Settings have to be written before start() if the program is to
 * find them as it launches.
 */
#include "OstrelApp.h"

#include "SimControl.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString className = QStringLiteral("ostrel");
// How long one click gets to bring up the menu before openMenu() clicks again.
constexpr int retryMs = 1500;
}

OstrelApp::OstrelApp(X11Session &session, const VBoxFixture &fixture, const SimControl &sim)
    : m_session(session)
    , m_fixture(fixture)
    , m_sim(sim)
{
}

// Installs into a temporary folder on the first call and keeps either the path or the failure text
// in statics, so later calls repeat neither a good install nor a failed one. An empty result means
// failure. error may be null; on success it is set to an empty string.
QString OstrelApp::installedProgram(QString *error)
{
    static QTemporaryDir prefix;
    static QString program;
    static QString failure;
    if (program.isEmpty() && failure.isEmpty()) {
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(OSTREL_CMAKE_COMMAND),
            { QStringLiteral("--install"), QStringLiteral(OSTREL_BUILD_DIR),
                QStringLiteral("--prefix"), prefix.path() });
        const bool finished = install.waitForFinished(120000);
        const QString installed = prefix.filePath(QStringLiteral("bin/ostrel"));
        if (finished && install.exitCode() == 0 && QFileInfo(installed).isExecutable())
            program = installed;
        else
            failure = QStringLiteral("cmake --install failed: ")
                + QString::fromLocal8Bit(install.readAll());
    }
    if (error)
        *error = failure;
    return program;
}

void OstrelApp::prepareTestCase()
{
    if (SimControl::realToolInstalled())
        QSKIP(SimControl::realToolSkipReason);
    QString error;
    QVERIFY2(!installedProgram(&error).isEmpty(), qPrintable(error));
}

bool OstrelApp::start(QString *error)
{
    return start(environment(), error);
}

// Leads the program to the fixture's folders and the simulator's state instead of the user's own.
// It also creates the runtime folder, so the fixture's home must be writable. A test can alter the
// result and pass it to the other start().
QProcessEnvironment OstrelApp::environment() const
{
    QProcessEnvironment env = m_session.environment();
    const QString home = m_fixture.home();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    // Qt accepts a runtime folder only when it is private to the user.
    const QString runtime = home + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("VBOX_USER_HOME"), m_fixture.vboxHome());
    env.insert(QStringLiteral("OSTREL_SIM_STATE"), m_sim.stateDir());
    return env;
}

bool OstrelApp::start(const QProcessEnvironment &env, QString *error)
{
    const QString program = installedProgram(error);
    if (program.isEmpty())
        return false;
    m_process = m_session.startClient(program, {}, env);
    if (!m_process->waitForStarted(timeoutMs)) {
        if (error)
            *error = QStringLiteral("ostrel did not start: ") + m_process->errorString();
        return false;
    }
    // A running process is not enough: only a docked icon gives the tests something to click.
    if (!X11Session::waitFor([this] { return trayIcon().has_value(); }, timeoutMs)) {
        if (error)
            *error = QStringLiteral("no ostrel icon docked in the tray");
        return false;
    }
    return true;
}

// settings is a copy, so the caller's object stays as it was. VMAppLocation is replaced whatever
// the caller put there, which keeps the program on the simulated tool.
void OstrelApp::writeSettings(const VBoxFixture &fixture, QJsonObject settings)
{
    settings.insert(QStringLiteral("VMAppLocation"), SimControl::simDir());
    VBoxFixture::writeFile(fixture.ostrelSettingsPath(), QJsonDocument(settings).toJson());
}

// A file that is absent or does not hold a JSON object gives an empty object, not an error.
QJsonObject OstrelApp::readSettings(const VBoxFixture &fixture)
{
    QFile file(fixture.ostrelSettingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonArray OstrelApp::records(const QList<VBoxFixture::Machine> &machines)
{
    QJsonArray result;
    for (const VBoxFixture::Machine &machine : machines)
        result.append(QJsonObject {
            { QStringLiteral("Name"), machine.name }, { QStringLiteral("UUID"), machine.uuid } });
    return result;
}

std::optional<X11Session::Window> OstrelApp::trayIcon() const
{
    return m_session.findTrayIcon(className);
}

// A menu that is already open gives nullopt, as it could not be told from the one this click
// should bring up.
std::optional<X11Session::Window> OstrelApp::openMenu(int button, Qt::KeyboardModifiers modifiers)
{
    const std::optional<X11Session::Window> icon = trayIcon();
    if (!icon || !m_session.popupMenus(className).isEmpty())
        return std::nullopt;
    // A click within about 150 ms of the menu closing opens nothing (seen
    // with Qt 6.4 on icewm's tray): click again after a while.
    std::optional<X11Session::Window> menu;
    const QDeadlineTimer deadline(timeoutMs);
    while (!menu && !deadline.hasExpired()) {
        if (!m_session.click(icon->geometry.center(), button, modifiers))
            return std::nullopt;
        X11Session::waitFor(
            [&] {
                const QList<X11Session::Window> menus = m_session.popupMenus(className);
                if (!menus.isEmpty())
                    menu = menus.first();
                return menu.has_value();
            },
            retryMs);
    }
    return menu;
}

namespace {
// The inodes the process watches through inotify, from /proc/PID/fdinfo.
QSet<quint64> watchedInodes(qint64 pid)
{
    QSet<quint64> inodes;
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    // QDir::System is needed because descriptors link to sockets, anonymous inodes and the like,
    // which are not listed as ordinary files.
    const QStringList fds = QDir(fdFolder).entryList(QDir::Files | QDir::System);
    for (const QString &fd : fds) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fdFolder + QLatin1Char('/') + fd);
        // readlink() adds no terminating zero, so the comparison goes by the returned length.
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length <= 0 || QByteArray(target, length) != "anon_inode:inotify")
            continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = info.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (!line.startsWith("inotify wd:"))
                continue;
            const qsizetype at = line.indexOf(" ino:");
            if (at < 0)
                continue;
            // The number is hexadecimal: "inotify wd:3 ino:1f sdev:8" gives "1f", which is inode
            // 31.
            const QByteArray hex = line.mid(at + 5).split(' ').value(0);
            bool ok = false;
            const quint64 inode = hex.toULongLong(&ok, 16);
            if (ok)
                inodes.insert(inode);
        }
    }
    return inodes;
}
} // namespace

// Takes a watch on each machine's folder as the sign that the program has got to that machine. A
// folder that cannot be examined fails at once instead of using up the time limit, and so does a
// call before start().
bool OstrelApp::waitMachinesRead(
    const QList<VBoxFixture::Machine> &machines, const VBoxFixture &fixture)
{
    if (!m_process)
        return false;
    QSet<quint64> folders;
    for (const VBoxFixture::Machine &machine : machines) {
        // A machine without a src of its own lies in a folder of its name: for "a" that is
        // Machines/a/a.vbox, as one arg() fills both places.
        const QString file = machine.src.isEmpty()
            ? fixture.vboxHome() + QStringLiteral("/Machines/%1/%1.vbox").arg(machine.name)
            : machine.src;
        struct stat status
        {
        };
        if (::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &status) != 0)
            return false;
        folders.insert(quint64(status.st_ino));
    }
    const qint64 pid = m_process->processId();
    // The watches are read afresh on each poll. The program may watch other things too; the wanted
    // folders only have to be among them.
    return X11Session::waitFor([&] { return watchedInodes(pid).contains(folders); }, timeoutMs);
}

bool OstrelApp::waitMenuClosed()
{
    return X11Session::waitFor(
        [this] { return m_session.popupMenus(className).isEmpty(); }, timeoutMs);
}

// With the menu's top at 100 the point is at 112. A margin of up to 9 ends by 109, and an entry
// over 16 high that starts between 100 and 109 covers 112.
QPoint OstrelApp::firstEntry(const X11Session::Window &menu)
{
    // Every style's menu margin is well under 10 pixels and an entry is
    // taller than 16.
    return QPoint(menu.geometry.center().x(), menu.geometry.top() + 12);
}
