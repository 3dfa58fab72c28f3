#include "DBusMenuClient.h"
#include "OstrelApp.h"
#include "WaylandSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

// Ostrel on Wayland (Qt's Wayland back end) under a headless sway with
// waybar's StatusNotifier tray: the item appears, the exported menu works,
// the windows open, and switching to a machine goes through XWayland, where
// VirtualBox's machine windows live.
class WaylandTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void itemAppearsAndTheMenuWorks();
    void preferencesAndStopDialogOpen();
    void switchingReachesTheXWaylandWindow();

private:
    bool runTool(const QStringList &args);

    const VBoxFixture::Machine m_alpha = VBoxFixture::machine(QStringLiteral("Alpha"), 1);
    const VBoxFixture::Machine m_bravo = VBoxFixture::machine(QStringLiteral("Bravo"), 2);
    std::unique_ptr<E2eScene> m_scene; // the home and the simulator; no X server
    std::unique_ptr<WaylandSession> m_desktop;
    std::unique_ptr<DBusMenuClient> m_host;
    QProcess *m_ostrel = nullptr;
};

void WaylandTray::initTestCase()
{
    const QString missing = WaylandSession::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            missing + QStringLiteral(" not installed (scripts/install-deps.sh --test)")));
    OstrelApp::prepareTestCase();
}

void WaylandTray::init()
{
    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox({ m_alpha, m_bravo });
    // Default options: without a modifier from the tray, a running
    // machine's submenu offers switching and the stop dialog.
    OstrelApp::writeSettings(m_scene->fixture, QJsonObject {});
    m_desktop = std::make_unique<WaylandSession>();
    QString error;
    QVERIFY2(m_desktop->start(&error), qPrintable(error));
    // Alpha runs with its window, as VirtualBox shows it: on XWayland.
    QVERIFY(runTool({ QStringLiteral("startvm"), m_alpha.uuid }));
    QTRY_VERIFY2_WITH_TIMEOUT(!m_desktop->window(m_alpha.name + QStringLiteral(" [")).isEmpty(),
        QJsonDocument(m_desktop->tree()).toJson().left(3000).constData(), OstrelApp::timeoutMs);

    m_host = std::make_unique<DBusMenuClient>(m_desktop->busAddress());
    QTRY_VERIFY_WITH_TIMEOUT(m_host->hostRegistered(), OstrelApp::timeoutMs);
    m_ostrel = m_scene->session.startClient(
        OstrelApp::installedProgram(), {}, m_desktop->environment(m_scene->app.environment()));
    QVERIFY(m_ostrel->waitForStarted(OstrelApp::timeoutMs));
    QVERIFY2(X11Session::waitFor(
                 [&] { return m_host->attach(m_ostrel->processId()); }, OstrelApp::timeoutMs),
        qPrintable(m_host->registeredItems().join(QLatin1Char(' '))));
    QTRY_COMPARE_WITH_TIMEOUT(m_host->labels().size(), 7, OstrelApp::timeoutMs);
    // The entries show before the first running list: wait for the states.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_host->submenuLabels(QStringLiteral("Alpha")).size(), 2, OstrelApp::timeoutMs);
    m_scene->sim.clearCalls();
}

void WaylandTray::cleanup()
{
    m_host.reset();
    m_scene.reset(); // Ostrel and the machine windows first
    m_desktop.reset();
}

bool WaylandTray::runTool(const QStringList &args)
{
    // VirtualBox's own windows run on X11; under Wayland that is XWayland.
    QProcessEnvironment env = m_desktop->environment(m_scene->sim.environment());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(SimControl::toolPath(), args);
    return tool.waitForFinished(OstrelApp::timeoutMs) && tool.exitCode() == 0;
}

void WaylandTray::itemAppearsAndTheMenuWorks()
{
    QCOMPARE(m_host->labels(),
        QStringList({ QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("-"),
            QStringLiteral("Launch VirtualBox"), QStringLiteral("-"),
            QStringLiteral("Preferences\u2026"), QStringLiteral("Quit") }));
    QCOMPARE(m_host->submenuLabels(QStringLiteral("Alpha")),
        QStringList({ QStringLiteral("Show"), QStringLiteral("Stop\u2026") }));
    const auto bravo = m_host->entry(QStringLiteral("Bravo"));
    QVERIFY(bravo);
    QVERIFY(m_host->click(bravo->id));
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->sim.isRunning(m_bravo.uuid), OstrelApp::timeoutMs);
    QVERIFY(m_ostrel->state() == QProcess::Running);
}

void WaylandTray::preferencesAndStopDialogOpen()
{
    const auto preferences = m_host->entry(QStringLiteral("Preferences\u2026"));
    QVERIFY(preferences);
    QVERIFY(m_host->click(preferences->id));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_desktop->window(QStringLiteral("Preferences")).isEmpty(), OstrelApp::timeoutMs);
    const auto stop = m_host->submenuEntry(QStringLiteral("Alpha"), QStringLiteral("Stop\u2026"));
    QVERIFY(stop);
    QVERIFY(m_host->click(stop->id));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_desktop->window(QStringLiteral("Stop Virtual Machine")).isEmpty(), OstrelApp::timeoutMs);
    QVERIFY(m_scene->sim.isRunning(m_alpha.uuid));
    QVERIFY(m_ostrel->state() == QProcess::Running);
}

void WaylandTray::switchingReachesTheXWaylandWindow()
{
    // Something else has the focus: Ostrel's own Preferences window.
    const auto preferences = m_host->entry(QStringLiteral("Preferences\u2026"));
    QVERIFY(preferences);
    QVERIFY(m_host->click(preferences->id));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_desktop->focusedTitle().startsWith(QStringLiteral("Preferences")), OstrelApp::timeoutMs);
    const auto show = m_host->submenuEntry(QStringLiteral("Alpha"), QStringLiteral("Show"));
    QVERIFY(show);
    QVERIFY(m_host->click(show->id));
    // Through XWayland's EWMH, which sway honours for its X11 windows.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_desktop->focusedTitle().startsWith(m_alpha.name + QStringLiteral(" [Running]")),
        OstrelApp::timeoutMs);
    QVERIFY(m_desktop->window(QStringLiteral("Stop Virtual Machine")).isEmpty());
    QVERIFY(m_scene->sim.isRunning(m_alpha.uuid));
    QVERIFY(m_ostrel->state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(WaylandTray)
#include "tst_WaylandTray.moc"
