#include "DBusMenuClient.h"
#include "OstrelApp.h"
#include "SessionBus.h"

#include <QStandardPaths>
#include <QtTest>
#include <memory>

// Ostrel on a StatusNotifier tray under X11: Xfce's panel (its systray
// plugin is the watcher and the host) on a private session bus, icewm for
// the windows. The test reads and uses the exported menu over D-Bus, as the
// panel does.
class StatusNotifierTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuListsMachinesInOrderWithFixedEntries();
    void startElsewhereShowsOnceTheHostAsks();
    void startAndStopElsewhereShowWithoutOpening();
    void panelClickShowsTheExportedMenu();
    void clickedEntryStartsTheMachine();
    void runningMachineSwitchesAndStopsWithoutModifier();
    void preferencesOrderChangeShowsAtOnce();
    void stopDialogOpensAbovePreferences();

private:
    bool startPanel(QString *error);
    QByteArray iconOf(const QString &label) const;
    bool runTool(const QStringList &args);
    std::optional<X11Session::Window> waitWindow(const QString &pattern);

    const QList<VBoxFixture::Machine> m_machines { VBoxFixture::machine(QStringLiteral("Alpha"), 1),
        VBoxFixture::machine(QStringLiteral("Bravo"), 2),
        VBoxFixture::machine(QStringLiteral("Charlie"), 3) };
    const QStringList m_fixed { QStringLiteral("-"), QStringLiteral("Launch VirtualBox"),
        QStringLiteral("-"), QStringLiteral("Preferences\u2026"), QStringLiteral("Quit") };
    QTemporaryDir m_panelHome;
    std::unique_ptr<E2eScene> m_scene;
    std::unique_ptr<SessionBus> m_bus;
    std::unique_ptr<DBusMenuClient> m_host;
};

void StatusNotifierTray::initTestCase()
{
    for (const char *program : { "xfce4-panel", "dbus-daemon", "Xvfb", "icewm", "xdotool" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh --test)")
                                 .arg(QString::fromLatin1(program))));
    }
    OstrelApp::prepareTestCase();
}

bool StatusNotifierTray::startPanel(QString *error)
{
    // One panel with the systray plugin alone, read by xfconfd from the
    // panel's own config folder.
    const QString channel = m_panelHome.filePath(
        QStringLiteral(".config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"));
    VBoxFixture::writeFile(channel,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
        " <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
        " <property name=\"panels\" type=\"array\">\n"
        "  <value type=\"int\" value=\"1\"/>\n"
        "  <property name=\"panel-1\" type=\"empty\">\n"
        "   <property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n"
        "   <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
        "   <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
        "   <property name=\"size\" type=\"uint\" value=\"30\"/>\n"
        "   <property name=\"plugin-ids\" type=\"array\">\n"
        "    <value type=\"int\" value=\"1\"/>\n"
        "   </property>\n"
        "  </property>\n"
        " </property>\n"
        " <property name=\"plugins\" type=\"empty\">\n"
        "  <property name=\"plugin-1\" type=\"string\" value=\"systray\"/>\n"
        " </property>\n"
        "</channel>\n");
    QProcessEnvironment env = m_scene->session.environment();
    env.insert(QStringLiteral("HOME"), m_panelHome.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_panelHome.filePath(QStringLiteral(".config")));
    // The bus starts xfconfd on demand, with the bus's own environment.
    m_bus = std::make_unique<SessionBus>();
    if (!m_bus->start(env, error))
        return false;
    m_scene->session.setSessionBus(m_bus->address());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    m_scene->session.startClient(QStringLiteral("xfce4-panel"), {}, env);
    m_host = std::make_unique<DBusMenuClient>(m_bus->address());
    if (!X11Session::waitFor([this] { return m_host->hostRegistered(); }, OstrelApp::timeoutMs)) {
        *error = QStringLiteral("the panel registered no StatusNotifier host");
        return false;
    }
    return true;
}

void StatusNotifierTray::init()
{
    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox(m_machines);
    // Stored order Charlie, Alpha; Bravo is new. Charlie runs from the
    // start. Default options: the host passes no modifier, and a running
    // machine's submenu offers both of its ways.
    OstrelApp::writeSettings(m_scene->fixture,
        QJsonObject { { QStringLiteral("Machines"),
            OstrelApp::records({ m_machines.at(2), m_machines.at(0) }) } });
    m_scene->sim.setRunning(m_machines.at(2).uuid, true);
    m_scene->session.setXEmbedTray(false);
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
    QVERIFY2(startPanel(&error), qPrintable(error));

    QProcess *ostrel = m_scene->session.startClient(
        OstrelApp::installedProgram(), {}, m_scene->app.environment());
    QVERIFY(ostrel->waitForStarted(OstrelApp::timeoutMs));
    QVERIFY2(X11Session::waitFor(
                 [&] { return m_host->attach(ostrel->processId()); }, OstrelApp::timeoutMs),
        qPrintable(m_host->registeredItems().join(QLatin1Char(' '))));
    QTRY_COMPARE_WITH_TIMEOUT(m_host->labels().size(), 8, OstrelApp::timeoutMs);
    // The entries show before the first running list: wait for the states.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_host->submenuLabels(QStringLiteral("Charlie")).size(), 2, OstrelApp::timeoutMs);
    m_scene->sim.clearCalls();
}

void StatusNotifierTray::cleanup()
{
    m_host.reset();
    m_scene.reset();
    m_bus.reset();
}

QByteArray StatusNotifierTray::iconOf(const QString &label) const
{
    const auto entry = m_host->entry(label);
    return entry ? entry->iconData() : QByteArray();
}

bool StatusNotifierTray::runTool(const QStringList &args)
{
    QProcess tool;
    tool.setProcessEnvironment(m_scene->session.environment(m_scene->sim.environment()));
    tool.start(SimControl::toolPath(), args);
    return tool.waitForFinished(OstrelApp::timeoutMs) && tool.exitCode() == 0;
}

std::optional<X11Session::Window> StatusNotifierTray::waitWindow(const QString &pattern)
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

void StatusNotifierTray::menuListsMachinesInOrderWithFixedEntries()
{
    QCOMPARE(m_host->labels(),
        QStringList({ QStringLiteral("Charlie"), QStringLiteral("Alpha"), QStringLiteral("Bravo") })
            + m_fixed);
    // Each machine entry carries its state icon; running and stopped differ.
    const QByteArray running = iconOf(QStringLiteral("Charlie"));
    const QByteArray stopped = iconOf(QStringLiteral("Alpha"));
    QVERIFY(!running.isEmpty());
    QVERIFY(!stopped.isEmpty());
    QVERIFY(running != stopped);
    QCOMPARE(iconOf(QStringLiteral("Bravo")), stopped);
    // The running machine's ways, switching first; a stopped one is one entry.
    QCOMPARE(m_host->submenuLabels(QStringLiteral("Charlie")),
        QStringList({ QStringLiteral("Show"), QStringLiteral("Stop\u2026") }));
    QVERIFY(!m_host->entry(QStringLiteral("Alpha"))->hasSubmenu());
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("sni-panel")).isEmpty());
}

void StatusNotifierTray::startElsewhereShowsOnceTheHostAsks()
{
    // Marked running in the simulator's state alone: no log, no settings
    // file changes, as if no event had reached Ostrel.
    const QByteArray running = iconOf(QStringLiteral("Charlie"));
    m_scene->sim.setRunning(m_machines.at(0).uuid, true);
    QTest::qWait(500);
    QVERIFY(iconOf(QStringLiteral("Alpha")) != running);
    // The host asks for the menu before it shows it: Ostrel refreshes.
    m_host->aboutToShow(0);
    QTRY_COMPARE_WITH_TIMEOUT(iconOf(QStringLiteral("Alpha")), running, OstrelApp::timeoutMs);
    bool listed = false;
    for (const SimControl::Call &call : m_scene->sim.calls())
        listed = listed || call.args == QStringList { "list", "--long", "runningvms" };
    QVERIFY(listed);
}

void StatusNotifierTray::startAndStopElsewhereShowWithoutOpening()
{
    const QByteArray running = iconOf(QStringLiteral("Charlie"));
    const QByteArray stopped = iconOf(QStringLiteral("Alpha"));
    // As from VirtualBox's own window: the machine's folder changes.
    const int stoppedId = m_host->entry(QStringLiteral("Alpha"))->id;
    QVERIFY(runTool({ QStringLiteral("startvm"), m_machines.at(0).uuid }));
    QTRY_COMPARE_WITH_TIMEOUT(iconOf(QStringLiteral("Alpha")), running, OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_host->entry(QStringLiteral("Alpha"))->hasSubmenu(), OstrelApp::timeoutMs);
    // A host may keep what it knew of an entry's submenu (Plasma does): an
    // entry that gains or loses one goes out under a new id.
    const int runningId = m_host->entry(QStringLiteral("Alpha"))->id;
    QVERIFY(runningId != stoppedId);
    QVERIFY(runTool(
        { QStringLiteral("controlvm"), m_machines.at(0).uuid, QStringLiteral("poweroff") }));
    QTRY_COMPARE_WITH_TIMEOUT(iconOf(QStringLiteral("Alpha")), stopped, OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_host->entry(QStringLiteral("Alpha"))->hasSubmenu(), OstrelApp::timeoutMs);
    QVERIFY(m_host->entry(QStringLiteral("Alpha"))->id != runningId);
}

void StatusNotifierTray::panelClickShowsTheExportedMenu()
{
    // What the panel asks of the menu when the user clicks the icon.
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
        { QStringLiteral("--address"), m_bus->address(),
            QStringLiteral("interface='com.canonical.dbusmenu'") });
    QVERIFY(monitor.waitForStarted(OstrelApp::timeoutMs));
    QTest::qWait(500); // its match rule is in place
    // The panel's systray plugin sits at the panel's left end, the only item.
    const QList<X11Session::Window> before = m_scene->session.windows();
    QVERIFY(m_scene->session.click(QPoint(12, 14)));
    // The panel draws the menu from the layout, a popup of its own; it may
    // have read the layout before the click, when the menu last changed.
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.windows().size() > before.size(), OstrelApp::timeoutMs);
    QTest::qWait(500);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("sni-panel-menu")).isEmpty());
    seen += monitor.readAllStandardOutput();
    // Recorded for the notes: Xfce's panel reads the layout but does not
    // announce the opening with AboutToShow, so the menu must be current
    // before it is read.
    qInfo("The panel called GetLayout: %s, AboutToShow: %s, AboutToShowGroup: %s, Event: %s",
        seen.contains("member=GetLayout") ? "yes" : "no",
        seen.contains("member=AboutToShow\n") || seen.contains("member=AboutToShow ") ? "yes"
                                                                                      : "no",
        seen.contains("member=AboutToShowGroup") ? "yes" : "no",
        seen.contains("member=Event") ? "yes" : "no");
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    monitor.kill();
    monitor.waitForFinished(3000);
}

void StatusNotifierTray::clickedEntryStartsTheMachine()
{
    const auto bravo = m_host->entry(QStringLiteral("Bravo"));
    QVERIFY(bravo);
    QVERIFY(m_host->click(bravo->id));
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->sim.isRunning(m_machines.at(1).uuid), OstrelApp::timeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        iconOf(QStringLiteral("Bravo")), iconOf(QStringLiteral("Charlie")), OstrelApp::timeoutMs);
}

void StatusNotifierTray::runningMachineSwitchesAndStopsWithoutModifier()
{
    // Bravo starts with its window; Preferences then takes the focus.
    QVERIFY(m_host->click(m_host->entry(QStringLiteral("Bravo"))->id));
    QVERIFY2(waitWindow(QStringLiteral("^Bravo \\[")), "no machine window");
    QTRY_COMPARE_WITH_TIMEOUT(
        m_host->submenuLabels(QStringLiteral("Bravo")).size(), 2, OstrelApp::timeoutMs);
    QVERIFY(m_host->click(m_host->entry(QStringLiteral("Preferences\u2026"))->id));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.activeWindowTitle().startsWith(QStringLiteral("Preferences")),
        OstrelApp::timeoutMs);
    // Shift held, as it may be in Preferences: a host's click carries none.
    bool ok = false;
    m_scene->session.run({ QStringLiteral("keydown"), QStringLiteral("shift") }, &ok);
    QVERIFY(ok);
    const auto show = m_host->submenuEntry(QStringLiteral("Bravo"), QStringLiteral("Show"));
    QVERIFY(show);
    QVERIFY(m_host->click(show->id));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.activeWindowTitle().startsWith(QStringLiteral("Bravo [")),
        OstrelApp::timeoutMs);
    m_scene->session.run({ QStringLiteral("keyup"), QStringLiteral("shift") }, &ok);
    QVERIFY(ok);
    QVERIFY(m_scene->session.windowsWithName(QRegularExpression(QStringLiteral("^Stop Virtual")))
                .isEmpty());
    // Stop…: the dialog, with the machine's remembered choice; power it off.
    const auto stop = m_host->submenuEntry(QStringLiteral("Bravo"), QStringLiteral("Stop\u2026"));
    QVERIFY(stop);
    QVERIFY(m_host->click(stop->id));
    QVERIFY2(waitWindow(QStringLiteral("^Stop Virtual Machine")), "no stop dialog");
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("sni-stop-dialog")).isEmpty());
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->sim.isRunning(m_machines.at(1).uuid));
}

void StatusNotifierTray::preferencesOrderChangeShowsAtOnce()
{
    const auto preferences = m_host->entry(QStringLiteral("Preferences\u2026"));
    QVERIFY(preferences);
    QVERIFY(m_host->click(preferences->id));
    const auto window = waitWindow(QStringLiteral("^Preferences"));
    QVERIFY2(window, "no Preferences window");
    // The window manager shows Ostrel's own icon for it.
    QVERIFY(!m_scene->session.windowIconSizes(window->id).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(QStringLiteral("^Preferences"))
                                 .match(m_scene->session.activeWindowTitle())
                                 .hasMatch(),
        OstrelApp::timeoutMs);
    // Select the first machine, then "Move Down" (see tst_Preferences).
    QVERIFY(m_scene->session.key(
        { QStringLiteral("Tab"), QStringLiteral("Down"), QStringLiteral("Up") }));
    QVERIFY(m_scene->session.key({ QStringLiteral("Tab"), QStringLiteral("Tab"),
        QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space") }));
    // No opening of the menu: the exported menu follows by itself.
    QTRY_COMPARE_WITH_TIMEOUT(m_host->labels(),
        QStringList({ QStringLiteral("Alpha"), QStringLiteral("Charlie"), QStringLiteral("Bravo") })
            + m_fixed,
        OstrelApp::timeoutMs);
}

void StatusNotifierTray::stopDialogOpensAbovePreferences()
{
    const auto preferences = m_host->entry(QStringLiteral("Preferences\u2026"));
    QVERIFY(preferences);
    QVERIFY(m_host->click(preferences->id));
    const auto prefs = waitWindow(QStringLiteral("^Preferences"));
    QVERIFY2(prefs, "no Preferences window");
    const auto stop = m_host->submenuEntry(QStringLiteral("Charlie"), QStringLiteral("Stop\u2026"));
    QVERIFY(stop);
    QVERIFY(m_host->click(stop->id));
    const auto dialog = waitWindow(QStringLiteral("^Stop Virtual Machine"));
    QVERIFY2(dialog, "no stop dialog");
    QVERIFY(!m_scene->session.windowIconSizes(dialog->id).isEmpty());
    // Give Preferences the focus: the dialog must still be above it.
    m_scene->session.run({ QStringLiteral("windowactivate"), QString::number(prefs->id) });
    QTest::qWait(300);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("sni-stop-dialog-over-prefs")).isEmpty());
    const int dialogLevel = m_scene->session.stackingIndex(dialog->id);
    const int prefsLevel = m_scene->session.stackingIndex(prefs->id);
    QVERIFY2(dialogLevel > prefsLevel && prefsLevel >= 0,
        qPrintable(QStringLiteral("dialog %1, Preferences %2").arg(dialogLevel).arg(prefsLevel)));
}

QTEST_GUILESS_MAIN(StatusNotifierTray)
#include "tst_StatusNotifierTray.moc"
