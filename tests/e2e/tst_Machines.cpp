#include "OstrelApp.h"

#include <QDir>
#include <QtTest>
#include <memory>

// Machines as VirtualBox sees them, through the real tray: a machine whose
// folder goes away while Ostrel runs, and a stop VirtualBox refuses.
class Machines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void machineFolderMovedAwayAndBack();
    void refusedStopShowsItsAlert();

private:
    // startvm/poweroff from outside Ostrel, headless: no window.
    void toolElsewhere(const QStringList &arguments);
    bool called(const QStringList &args) const;
    QString folderOf(const VBoxFixture::Machine &machine) const;

    const VBoxFixture::Machine m_alpha = VBoxFixture::machine(QStringLiteral("Alpha"), 1);
    const VBoxFixture::Machine m_bravo = VBoxFixture::machine(QStringLiteral("Bravo"), 2);
    std::unique_ptr<E2eScene> m_scene;
};

void Machines::initTestCase()
{
    OstrelApp::prepareTestCase();
}

void Machines::init()
{
    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox({ m_alpha, m_bravo });
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
}

void Machines::cleanup()
{
    m_scene.reset();
}

void Machines::toolElsewhere(const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(m_scene->session.environment(m_scene->sim.environment()));
    tool.start(SimControl::toolPath(), arguments);
    QVERIFY(tool.waitForFinished(OstrelApp::timeoutMs));
    QCOMPARE(tool.exitCode(), 0);
}

bool Machines::called(const QStringList &args) const
{
    const QList<SimControl::Call> calls = m_scene->sim.calls();
    return std::any_of(calls.begin(), calls.end(),
        [&](const SimControl::Call &call) { return call.args == args; });
}

QString Machines::folderOf(const VBoxFixture::Machine &machine) const
{
    return m_scene->fixture.vboxHome() + QStringLiteral("/Machines/") + machine.name;
}

void Machines::machineFolderMovedAwayAndBack()
{
    // Bravo first in the menu, with options of its own.
    const QJsonObject bravoOptions { { QStringLiteral("VMMachineName"), m_bravo.name },
        { QStringLiteral("VMHeadless"), true } };
    OstrelApp::writeSettings(m_scene->fixture,
        QJsonObject { { QStringLiteral("Machines"), OstrelApp::records({ m_bravo, m_alpha }) },
            { QStringLiteral("Machine Options"),
                QJsonObject { { m_bravo.uuid, bravoOptions } } } });
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.waitMachinesRead({ m_alpha, m_bravo }, m_scene->fixture));

    // The folder goes (an unplugged disk); a machine started elsewhere makes
    // the next opening rebuild the menu.
    // Calls are cleared first: the folder watcher may already fetch the
    // running list that the opening then shares.
    m_scene->sim.clearCalls();
    QVERIFY(QDir().rename(folderOf(m_bravo), folderOf(m_bravo) + QStringLiteral("-away")));
    toolElsewhere({ QStringLiteral("startvm"), m_alpha.uuid, QStringLiteral("--type"),
        QStringLiteral("headless") });
    std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(
        called({ QStringLiteral("list"), QStringLiteral("--long"), QStringLiteral("runningvms") }),
        OstrelApp::timeoutMs);
    m_scene->session.screenshot(QStringLiteral("machines-inaccessible-menu"));
    // Its entry is there but disabled: a click starts nothing, and Ostrel
    // is still running.
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
    QVERIFY(!called({ QStringLiteral("startvm"), QStringLiteral("--type"),
        QStringLiteral("headless"), m_bravo.uuid }));
    QCOMPARE(m_scene->app.process()->state(), QProcess::Running);
    QJsonObject settings = OstrelApp::readSettings(m_scene->fixture);
    QCOMPARE(settings.value(QStringLiteral("Machines")).toArray(),
        OstrelApp::records({ m_bravo, m_alpha }));
    QCOMPARE(
        settings.value(QStringLiteral("Machine Options")).toObject().value(m_bravo.uuid).toObject(),
        bravoOptions);

    // Back again: the next rebuild finds it, and choosing it starts it with
    // its options.
    m_scene->sim.clearCalls();
    QVERIFY(QDir().rename(folderOf(m_bravo) + QStringLiteral("-away"), folderOf(m_bravo)));
    toolElsewhere({ QStringLiteral("controlvm"), m_alpha.uuid, QStringLiteral("poweroff") });
    menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(
        called({ QStringLiteral("list"), QStringLiteral("--long"), QStringLiteral("runningvms") }),
        OstrelApp::timeoutMs);
    m_scene->session.screenshot(QStringLiteral("machines-back-menu"));
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    QVERIFY(m_scene->app.waitMenuClosed());
    QTRY_VERIFY_WITH_TIMEOUT(called({ QStringLiteral("startvm"), QStringLiteral("--type"),
                                 QStringLiteral("headless"), m_bravo.uuid }),
        OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->sim.isRunning(m_bravo.uuid), OstrelApp::timeoutMs);
}

void Machines::refusedStopShowsItsAlert()
{
    // Headless: choosing it always opens the stop dialog.
    OstrelApp::writeSettings(m_scene->fixture,
        QJsonObject { { QStringLiteral("Machines"), OstrelApp::records({ m_alpha, m_bravo }) },
            { QStringLiteral("Machine Options"),
                QJsonObject { { m_alpha.uuid,
                    QJsonObject { { QStringLiteral("VMMachineName"), m_alpha.name },
                        { QStringLiteral("VMHeadless"), true },
                        { QStringLiteral("VMShutdownOption"), 2 } } } } } });
    toolElsewhere({ QStringLiteral("startvm"), m_alpha.uuid, QStringLiteral("--type"),
        QStringLiteral("headless") });
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.waitMachinesRead({ m_alpha, m_bravo }, m_scene->fixture));
    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    const QRegularExpression dialogTitle(QStringLiteral("^Stop Virtual Machine"));
    QTRY_VERIFY_WITH_TIMEOUT(
        dialogTitle.match(m_scene->session.activeWindowTitle()).hasMatch(), OstrelApp::timeoutMs);

    // The machine goes off by other means while the dialog waits: VirtualBox
    // refuses the power-off that follows.
    toolElsewhere({ QStringLiteral("controlvm"), m_alpha.uuid, QStringLiteral("poweroff") });
    m_scene->sim.clearCalls();
    QVERIFY(m_scene->session.key({ QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(
        called({ QStringLiteral("controlvm"), m_alpha.uuid, QStringLiteral("poweroff") }),
        OstrelApp::timeoutMs);
    const QRegularExpression alertTitle(QStringLiteral("^Ostrel$"));
    QTRY_VERIFY_WITH_TIMEOUT(
        alertTitle.match(m_scene->session.activeWindowTitle()).hasMatch(), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("machines-refused-stop")).isEmpty());
    QVERIFY(m_scene->session.key({ QStringLiteral("Return") }));
    // Then the dialog closes as on Cancel, and Ostrel runs on.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.windowsWithName(dialogTitle).isEmpty(), OstrelApp::timeoutMs);
    QCOMPARE(m_scene->app.process()->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(Machines)
#include "tst_Machines.moc"
