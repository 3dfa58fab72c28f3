#include "DBusMenuClient.h"
#include "DesktopShell.h"
#include "MenuCallRecorder.h"
#include "OstrelApp.h"

#include <QtTest>
#include <memory>

// Ostrel on a real desktop: KDE Plasma or GNOME Shell (OSTREL_DESKTOP names
// it; make test-desktops runs both in their chroot). The panel's icon is
// clicked for real and the host draws the menu; its entries are chosen with
// the host's own input. One desktop and one Ostrel serve the whole run: the
// scenes follow each other, each leaving the machines as the next expects.
class DesktopTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void iconShowsAndTheHostDrawsTheMenu();
    void machinesInStoredOrderRunningMarked();
    void choosingAStoppedMachineStartsIt();
    void runningMachineSwitchesAndStops();
    void preferencesOpen();
    void startElsewhereShowsAtTheNextOpening();

private:
    bool runTool(const QStringList &args);
    bool openMenu();
    // Opens the menu and chooses an entry, or an entry of its submenu.
    bool choose(const QString &label, const QString &child = QString());
    std::optional<X11Session::Window> waitWindow(const QString &pattern);
    QByteArray iconOf(const QString &label) const;
    QString shot(const QString &what) const;

    const QList<VBoxFixture::Machine> m_machines { VBoxFixture::machine(QStringLiteral("Alpha"), 1),
        VBoxFixture::machine(QStringLiteral("Bravo"), 2),
        VBoxFixture::machine(QStringLiteral("Charlie"), 3) };
    const QString m_stop = QStringLiteral("Stop\u2026");
    std::unique_ptr<E2eScene> m_scene;
    std::unique_ptr<DesktopShell> m_shell;
    std::unique_ptr<DBusMenuClient> m_host;
    MenuCallRecorder m_recorder;
    QPoint m_icon;
};

void DesktopTray::initTestCase()
{
    const QString desktop = qEnvironmentVariable("OSTREL_DESKTOP");
    const auto kind = DesktopShell::kindNamed(desktop);
    if (!kind)
        QSKIP("OSTREL_DESKTOP names no desktop (plasma, gnome): make test-desktops");
    const QString missing = DesktopShell::missing(*kind);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" not installed: make test-desktops")));
    OstrelApp::prepareTestCase();

    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox(m_machines);
    // Stored order Charlie, Alpha; Bravo is new. Default options.
    OstrelApp::writeSettings(m_scene->fixture,
        QJsonObject { { QStringLiteral("Machines"),
            OstrelApp::records({ m_machines.at(2), m_machines.at(0) }) } });
    m_scene->session.setWindowManager(false);
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
    m_shell = std::make_unique<DesktopShell>(*kind, m_scene->session);
    QVERIFY2(m_shell->start(&error), qPrintable(error));
    // Charlie runs with its window, started as from VirtualBox itself.
    QVERIFY(runTool({ QStringLiteral("startvm"), m_machines.at(2).uuid }));
    QVERIFY2(waitWindow(QStringLiteral("^Charlie \\[")), "no machine window");

    m_shell->rememberScreen();
    m_host = std::make_unique<DBusMenuClient>(m_shell->busAddress());
    QProcess *ostrel = m_scene->session.startClient(
        OstrelApp::installedProgram(), {}, m_shell->environment(m_scene->app.environment()));
    QVERIFY(ostrel->waitForStarted(OstrelApp::timeoutMs));
    QVERIFY2(X11Session::waitFor(
                 [&] { return m_host->attach(ostrel->processId()); }, OstrelApp::timeoutMs * 2),
        qPrintable(m_host->registeredItems().join(QLatin1Char(' '))));
    QTRY_COMPARE_WITH_TIMEOUT(m_host->labels().size(), 8, OstrelApp::timeoutMs);
    // The entries show before the first running list: wait for the states.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_host->submenuLabels(QStringLiteral("Charlie")).size(), 2, OstrelApp::timeoutMs);
    // The icon has settled where the panel put it: the same place twice.
    std::optional<QPoint> last;
    QVERIFY2(X11Session::waitFor(
                 [&] {
                     const auto at = m_shell->iconPosition();
                     const bool settled = at && last && *at == *last;
                     last = at;
                     return settled;
                 },
                 OstrelApp::timeoutMs * 2),
        "the icon did not show on the panel");
    m_icon = *last;
    qInfo("%s: the icon is at %d,%d", qPrintable(m_shell->name()), m_icon.x(), m_icon.y());
    m_scene->sim.clearCalls();
}

void DesktopTray::cleanupTestCase()
{
    m_host.reset();
    m_scene.reset(); // Ostrel and the machine windows first
    m_shell.reset();
}

bool DesktopTray::runTool(const QStringList &args)
{
    QProcess tool;
    tool.setProcessEnvironment(m_shell->environment(m_scene->sim.environment()));
    tool.start(SimControl::toolPath(), args);
    return tool.waitForFinished(OstrelApp::timeoutMs) && tool.exitCode() == 0;
}

QString DesktopTray::shot(const QString &what) const
{
    return m_scene->session.screenshot(m_shell->name() + QLatin1Char('-') + what);
}

bool DesktopTray::openMenu()
{
    return m_shell->closeMenu() && m_shell->openMenu(m_icon);
}

bool DesktopTray::choose(const QString &label, const QString &child)
{
    // Places among the entries that can be chosen, as the host shows them.
    QStringList entries = m_host->labels();
    entries.removeAll(QStringLiteral("-"));
    const int index = int(entries.indexOf(label));
    const int childIndex = child.isEmpty() ? -1 : int(m_host->submenuLabels(label).indexOf(child));
    if (index < 0 || (!child.isEmpty() && childIndex < 0)) {
        qWarning("no entry %s %s in %s", qPrintable(label), qPrintable(child),
            qPrintable(entries.join(QLatin1Char(','))));
        return false;
    }
    return openMenu() && m_shell->choose(index, label, childIndex, child);
}

std::optional<X11Session::Window> DesktopTray::waitWindow(const QString &pattern)
{
    std::optional<X11Session::Window> found;
    X11Session::waitFor(
        [&] {
            const auto windows = m_scene->session.windowsWithName(QRegularExpression(pattern));
            if (!windows.isEmpty())
                found = windows.first();
            return found.has_value();
        },
        OstrelApp::timeoutMs);
    return found;
}

QByteArray DesktopTray::iconOf(const QString &label) const
{
    const auto entry = m_host->entry(label);
    return entry ? entry->iconData() : QByteArray();
}

void DesktopTray::iconShowsAndTheHostDrawsTheMenu()
{
    QVERIFY(m_recorder.start(m_shell->busAddress()));
    QVERIFY(openMenu());
    QVERIFY(!shot(QStringLiteral("menu")).isEmpty());
    // The host drew it from the exported menu: it read the layout.
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.calls().contains(QStringLiteral("GetLayout"))
            || m_recorder.calls().contains(QStringLiteral("AboutToShow")),
        OstrelApp::timeoutMs);
    const QStringList calls = m_recorder.calls();
    // For the notes: what this host asks of the menu when it opens.
    qInfo("%s: on opening the host called %s", qPrintable(m_shell->name()),
        qPrintable(calls.join(QStringLiteral(", "))));
    QVERIFY(m_shell->closeMenu());
}

void DesktopTray::machinesInStoredOrderRunningMarked()
{
    const QStringList machines { QStringLiteral("Charlie"), QStringLiteral("Alpha"),
        QStringLiteral("Bravo") };
    QCOMPARE(m_host->labels().mid(0, 3), machines);
    QVERIFY(!iconOf(QStringLiteral("Charlie")).isEmpty());
    QVERIFY(iconOf(QStringLiteral("Charlie")) != iconOf(QStringLiteral("Alpha")));
    QCOMPARE(m_host->submenuLabels(QStringLiteral("Charlie")),
        QStringList({ QStringLiteral("Show"), m_stop }));
}

void DesktopTray::choosingAStoppedMachineStartsIt()
{
    QVERIFY(choose(QStringLiteral("Bravo")));
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->sim.isRunning(m_machines.at(1).uuid), OstrelApp::timeoutMs);
    QVERIFY2(waitWindow(QStringLiteral("^Bravo \\[")), "no machine window");
    QVERIFY(!shot(QStringLiteral("started")).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(
        m_host->submenuLabels(QStringLiteral("Bravo")).size(), 2, OstrelApp::timeoutMs);
}

void DesktopTray::runningMachineSwitchesAndStops()
{
    // Bravo's window is in front; Show brings Charlie's.
    QVERIFY(choose(QStringLiteral("Charlie"), QStringLiteral("Show")));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.activeWindowTitle().startsWith(QStringLiteral("Charlie [")),
        OstrelApp::timeoutMs);
    QVERIFY(!shot(QStringLiteral("switched")).isEmpty());
    // Stop…: the dialog, then its preset choice (save state).
    QVERIFY(choose(QStringLiteral("Charlie"), m_stop));
    const auto dialog = waitWindow(QStringLiteral("^Stop Virtual Machine"));
    QVERIFY2(dialog, "no stop dialog");
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.activeWindowTitle().startsWith(QStringLiteral("Stop Virtual Machine")),
        OstrelApp::timeoutMs);
    QVERIFY(!shot(QStringLiteral("stop-dialog")).isEmpty());
    // OK: Return on Plasma; under GNOME Shell keys did not reach the
    // dialog, so a click on OK, the right one of the two buttons in its
    // bottom right corner.
    if (m_shell->kind() == DesktopShell::Kind::Gnome)
        QVERIFY(m_scene->session.click(dialog->geometry.bottomRight() - QPoint(50, 22)));
    else
        QVERIFY(m_scene->session.key({ QStringLiteral("Return") }));
    const bool stopped = X11Session::waitFor(
        [&] { return !m_scene->sim.isRunning(m_machines.at(2).uuid); }, OstrelApp::timeoutMs);
    if (!stopped) {
        shot(QStringLiteral("stop-dialog-after-return"));
        for (const SimControl::Call &call : m_scene->sim.calls())
            qInfo("VBoxManage %s", qPrintable(call.args.join(QLatin1Char(' '))));
        qInfo("active: %s", qPrintable(m_scene->session.activeWindowTitle()));
    }
    QVERIFY(stopped);
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_host->entry(QStringLiteral("Charlie"))->hasSubmenu(), OstrelApp::timeoutMs);
}

void DesktopTray::preferencesOpen()
{
    QVERIFY(choose(QStringLiteral("Preferences\u2026")));
    const auto window = waitWindow(QStringLiteral("^Preferences"));
    QVERIFY2(window, "no Preferences window");
    QVERIFY(!shot(QStringLiteral("preferences")).isEmpty());
}

void DesktopTray::startElsewhereShowsAtTheNextOpening()
{
    // Marked running in the simulator's state alone: no folder changes, as
    // if nothing had reached Ostrel before the opening.
    const QByteArray stopped = iconOf(QStringLiteral("Alpha"));
    m_scene->sim.setRunning(m_machines.at(0).uuid, true);
    QVERIFY(m_recorder.start(m_shell->busAddress()));
    QVERIFY(openMenu());
    QTRY_VERIFY_WITH_TIMEOUT(iconOf(QStringLiteral("Alpha")) != stopped, OstrelApp::timeoutMs);
    QCOMPARE(m_host->submenuLabels(QStringLiteral("Alpha")),
        QStringList({ QStringLiteral("Show"), m_stop }));
    QVERIFY(!shot(QStringLiteral("started-elsewhere")).isEmpty());
    qInfo("%s: on this opening the host called %s", qPrintable(m_shell->name()),
        qPrintable(m_recorder.calls().join(QStringLiteral(", "))));
    QVERIFY(m_shell->closeMenu());
}

QTEST_GUILESS_MAIN(DesktopTray)
#include "tst_DesktopTray.moc"
