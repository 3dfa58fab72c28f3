#include "OstrelApp.h"

#include <QImage>
#include <QSet>
#include <QtTest>
#include <memory>

// Starting, switching to and stopping a machine through the real tray menu,
// with the simulator's VirtualBoxVM stand-in as the machine's window.
class StartStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void choosingStoppedMachineStartsIt();
    void choosingRunningMachineBringsItsWindowForward();
    void shiftClickStopsItThroughTheDialog();

private:
    // A machine started outside Ostrel, as from VirtualBox's own window.
    void startElsewhere(const VBoxFixture::Machine &machine);
    QList<X11Session::Window> machineWindows(const VBoxFixture::Machine &machine) const;
    bool called(const QStringList &args) const;
    // Pixels of the first entry's icon that are clearly green (the running mark).
    QString paintedMenu(const QString &name, const X11Session::Window &menu) const;
    int greenInFirstIcon(const QString &screenshot, const X11Session::Window &menu) const;

    const VBoxFixture::Machine m_alpha = VBoxFixture::machine(QStringLiteral("Alpha"), 1);
    const VBoxFixture::Machine m_bravo = VBoxFixture::machine(QStringLiteral("Bravo"), 2);
    std::unique_ptr<E2eScene> m_scene;
};

void StartStop::initTestCase()
{
    OstrelApp::prepareTestCase();
}

void StartStop::init()
{
    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox({ m_alpha, m_bravo });
    OstrelApp::writeSettings(m_scene->fixture, QJsonObject());
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
}

void StartStop::cleanup()
{
    m_scene.reset();
}

void StartStop::startElsewhere(const VBoxFixture::Machine &machine)
{
    QProcess tool;
    tool.setProcessEnvironment(m_scene->session.environment(m_scene->sim.environment()));
    tool.start(SimControl::toolPath(), { QStringLiteral("startvm"), machine.uuid });
    QVERIFY(tool.waitForFinished(OstrelApp::timeoutMs));
    QCOMPARE(tool.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!machineWindows(machine).isEmpty(), OstrelApp::timeoutMs);
    m_scene->sim.clearCalls();
}

QList<X11Session::Window> StartStop::machineWindows(const VBoxFixture::Machine &machine) const
{
    return m_scene->session.windowsWithName(QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(machine.name) + QStringLiteral(" \\[")));
}

bool StartStop::called(const QStringList &args) const
{
    const QList<SimControl::Call> calls = m_scene->sim.calls();
    return std::any_of(calls.begin(), calls.end(),
        [&](const SimControl::Call &call) { return call.args == args; });
}

int StartStop::greenInFirstIcon(const QString &screenshot, const X11Session::Window &menu) const
{
    const QImage image(screenshot);
    // The icon sits at the left of the first entry, which is about 22 pixels high.
    const QRect area = QRect(menu.geometry.left(), menu.geometry.top(), 32, 22) & image.rect();
    int green = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            green += pixel.green() > pixel.red() + 50 && pixel.green() > pixel.blue() + 30;
        }
    }
    return green;
}

QString StartStop::paintedMenu(const QString &name, const X11Session::Window &menu) const
{
    // A menu can be mapped before it is painted: wait until its first entry
    // shows more than a plain background.
    QString shot;
    m_scene->session.waitFor(
        [&] {
            shot = m_scene->session.screenshot(name);
            const QImage image(shot);
            const QRect entry
                = QRect(menu.geometry.left(), menu.geometry.top(), menu.geometry.width(), 22)
                & image.rect();
            QSet<QRgb> colours;
            for (int y = entry.top(); y <= entry.bottom(); ++y) {
                for (int x = entry.left(); x <= entry.right(); ++x)
                    colours.insert(image.pixel(x, y));
            }
            return colours.size() > 4;
        },
        OstrelApp::timeoutMs);
    return shot;
}

void StartStop::choosingStoppedMachineStartsIt()
{
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.waitMachinesRead({ m_alpha, m_bravo }, m_scene->fixture));
    std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    const QString stopped = paintedMenu(QStringLiteral("menu-stopped"), *menu);
    QCOMPARE(greenInFirstIcon(stopped, *menu), 0);

    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    QVERIFY(m_scene->app.waitMenuClosed());
    QTRY_VERIFY_WITH_TIMEOUT(
        called({ QStringLiteral("startvm"), m_alpha.uuid }), OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!machineWindows(m_alpha).isEmpty(), OstrelApp::timeoutMs);
    QVERIFY(m_scene->sim.isRunning(m_alpha.uuid));
    QVERIFY(!m_scene->sim.isRunning(m_bravo.uuid));

    // Opened again, the menu asks which machines run and marks the entry.
    m_scene->sim.clearCalls();
    menu = m_scene->app.openMenu();
    QVERIFY(menu);
    // The question runs off the UI thread: the menu may show before the
    // simulator has logged it.
    QTRY_VERIFY_WITH_TIMEOUT(
        called({ QStringLiteral("list"), QStringLiteral("--long"), QStringLiteral("runningvms") }),
        OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        greenInFirstIcon(paintedMenu(QStringLiteral("menu-running"), *menu), *menu) >= 8,
        OstrelApp::timeoutMs);
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
}

void StartStop::choosingRunningMachineBringsItsWindowForward()
{
    startElsewhere(m_alpha);
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.waitMachinesRead({ m_alpha, m_bravo }, m_scene->fixture));
    // Minimized, the window is neither visible nor active.
    const QString id = QString::number(machineWindows(m_alpha).first().id);
    m_scene->session.run({ QStringLiteral("windowminimize"), QStringLiteral("--sync"), id });
    QTRY_VERIFY_WITH_TIMEOUT(machineWindows(m_alpha).isEmpty(), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.activeWindowTitle().startsWith(m_alpha.name));

    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    // The simulator titles its window as VirtualBox 7.2 does.
    QTRY_COMPARE_WITH_TIMEOUT(m_scene->session.activeWindowTitle(),
        m_alpha.name + QStringLiteral(" [Running] - Oracle VirtualBox"), OstrelApp::timeoutMs);
    QVERIFY(!machineWindows(m_alpha).isEmpty());
    // Switching neither stops the machine nor asks how to.
    QVERIFY(m_scene->sim.isRunning(m_alpha.uuid));
    QVERIFY(m_scene->session.windowsWithName(QRegularExpression(QStringLiteral("^Stop Virtual")))
                .isEmpty());
    QVERIFY(!called({ QStringLiteral("controlvm"), m_alpha.uuid, QStringLiteral("savestate") }));
}

void StartStop::shiftClickStopsItThroughTheDialog()
{
    startElsewhere(m_alpha);
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.waitMachinesRead({ m_alpha, m_bravo }, m_scene->fixture));
    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu), 1, Qt::ShiftModifier));

    const QRegularExpression dialogTitle(QStringLiteral("^Stop Virtual Machine"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_scene->session.windowsWithName(dialogTitle).isEmpty(), OstrelApp::timeoutMs);
    // Return must reach the dialog: wait until it has the focus.
    QTRY_VERIFY_WITH_TIMEOUT(
        dialogTitle.match(m_scene->session.activeWindowTitle()).hasMatch(), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("stop-dialog")).isEmpty());
    QVERIFY(m_scene->sim.isRunning(m_alpha.uuid));

    // OK is the default button; saving the state is preselected.
    QVERIFY(m_scene->session.key({ QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(
        called({ QStringLiteral("controlvm"), m_alpha.uuid, QStringLiteral("savestate") }),
        OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_scene->sim.isRunning(m_alpha.uuid), OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(machineWindows(m_alpha).isEmpty(), OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.windowsWithName(dialogTitle).isEmpty(), OstrelApp::timeoutMs);
    // The choice is remembered for the machine's next stop.
    const QJsonObject options = OstrelApp::readSettings(m_scene->fixture)
                                    .value(QStringLiteral("Machine Options"))
                                    .toObject()
                                    .value(m_alpha.uuid)
                                    .toObject();
    QCOMPARE(options.value(QStringLiteral("VMShutdownOption")).toInt(-1), 0);
    QVERIFY(m_scene->app.process()->state() == QProcess::Running);
    // Hiding the application after a stop must leave the tray icon docked.
    QVERIFY(m_scene->session.findTrayIcon(QStringLiteral("ostrel")));
    QVERIFY(m_scene->app.openMenu());
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
}

QTEST_GUILESS_MAIN(StartStop)
#include "tst_StartStop.moc"
