#include "OstrelApp.h"

#include <QtTest>
#include <algorithm>
#include <memory>

// Ostrel as installed, started on a private X server with icewm's tray: its
// icon docks, it merges the stored menu order with VirtualBox's registry, and
// a click on the icon opens the menu.
class TrayStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void iconDocksInTheTray();
    void storedOrderComesFirstThenTheRest();
    void clickOpensTheMenu_data();
    void clickOpensTheMenu();

private:
    // Registered A, B, C; stored order C, A.
    const QList<VBoxFixture::Machine> m_machines { VBoxFixture::machine(QStringLiteral("Alpha"), 1),
        VBoxFixture::machine(QStringLiteral("Bravo"), 2),
        VBoxFixture::machine(QStringLiteral("Charlie"), 3) };
    std::unique_ptr<E2eScene> m_scene;
};

void TrayStartup::initTestCase()
{
    OstrelApp::prepareTestCase();
}

void TrayStartup::init()
{
    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox(m_machines);
    OstrelApp::writeSettings(m_scene->fixture,
        QJsonObject { { QStringLiteral("Machines"),
            OstrelApp::records({ m_machines.at(2), m_machines.at(0) }) } });
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
}

void TrayStartup::cleanup()
{
    m_scene.reset();
}

void TrayStartup::iconDocksInTheTray()
{
    const std::optional<X11Session::Window> icon = m_scene->app.trayIcon();
    QVERIFY(icon);
    // Docked: inside icewm's taskbar at the bottom of the screen, tray-sized.
    QVERIFY2(icon->geometry.top() >= 700, qPrintable(QString::number(icon->geometry.top())));
    QVERIFY(icon->geometry.width() >= 16 && icon->geometry.width() <= 64);
    QVERIFY(icon->geometry.height() >= 16 && icon->geometry.height() <= 64);
    QVERIFY(m_scene->session.popupMenus(QStringLiteral("ostrel")).isEmpty());
    QVERIFY(m_scene->app.process()->state() == QProcess::Running);
}

void TrayStartup::storedOrderComesFirstThenTheRest()
{
    const QJsonArray expected
        = OstrelApp::records({ m_machines.at(2), m_machines.at(0), m_machines.at(1) });
    QTRY_COMPARE_WITH_TIMEOUT(
        OstrelApp::readSettings(m_scene->fixture).value(QStringLiteral("Machines")).toArray(),
        expected, OstrelApp::timeoutMs);
    // It asks the simulator, not a real VirtualBox, which machines run.
    const auto listed = [this] {
        const auto calls = m_scene->sim.calls();
        return std::any_of(calls.cbegin(), calls.cend(), [](const SimControl::Call &call) {
            return call.args == QStringList { "list", "--long", "runningvms" };
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(), OstrelApp::timeoutMs);
}

void TrayStartup::clickOpensTheMenu_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("left") << 1;
    QTest::newRow("right") << 3;
}

void TrayStartup::clickOpensTheMenu()
{
    QFETCH(int, button);
    const std::optional<X11Session::Window> icon = m_scene->app.trayIcon();
    QVERIFY(icon);
    const std::optional<X11Session::Window> menu = m_scene->app.openMenu(button);
    QVERIFY2(menu, "no menu opened");
    // Three machines and four fixed entries, next to the icon and on screen.
    QVERIFY2(
        menu->geometry.height() >= 7 * 16, qPrintable(QString::number(menu->geometry.height())));
    QVERIFY2(QRect(0, 0, 1280, 800).contains(menu->geometry),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(menu->geometry.x())
                       .arg(menu->geometry.y())
                       .arg(menu->geometry.width())
                       .arg(menu->geometry.height())));
    QVERIFY(menu->geometry.bottom() <= icon->geometry.top()
        || menu->geometry.top() >= icon->geometry.bottom());
    if (button == 1)
        QVERIFY(!m_scene->session.screenshot(QStringLiteral("tray-menu")).isEmpty());

    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
    QVERIFY(m_scene->app.trayIcon());
}

QTEST_GUILESS_MAIN(TrayStartup)
#include "tst_TrayStartup.moc"
