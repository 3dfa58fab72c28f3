#include "OstrelApp.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

// The open menu is updated in place while the pointer rests on it: the
// entry shown highlighted is the one under the pointer, so that the key
// that chooses the highlighted entry and a click choose the same machine.
class MenuUnderPointer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entryUnderTheRestingPointerIsTheHighlightedOne();

private:
    std::optional<X11Session::Window> shownMenu() const;
    bool startCalledFor(const QString &uuid) const;
    // A file comes and goes in the machine's folder: Ostrel looks again.
    void poke(const VBoxFixture::Machine &machine) const;

    const QList<VBoxFixture::Machine> m_machines { VBoxFixture::machine(QStringLiteral("Alpha"), 1),
        VBoxFixture::machine(QStringLiteral("Bravo"), 2),
        VBoxFixture::machine(QStringLiteral("Charlie"), 3),
        VBoxFixture::machine(QStringLiteral("Delta"), 4) };
    std::unique_ptr<E2eScene> m_scene;
};

void MenuUnderPointer::initTestCase()
{
    OstrelApp::prepareTestCase();
}

void MenuUnderPointer::init()
{
    m_scene = std::make_unique<E2eScene>();
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
}

void MenuUnderPointer::cleanup()
{
    m_scene.reset();
}

std::optional<X11Session::Window> MenuUnderPointer::shownMenu() const
{
    const QList<X11Session::Window> menus = m_scene->session.popupMenus(QStringLiteral("ostrel"));
    return menus.isEmpty() ? std::nullopt : std::optional<X11Session::Window>(menus.first());
}

bool MenuUnderPointer::startCalledFor(const QString &uuid) const
{
    const QList<SimControl::Call> calls = m_scene->sim.calls();
    return std::any_of(calls.begin(), calls.end(), [&](const SimControl::Call &call) {
        return call.args.value(0) == QLatin1String("startvm") && call.args.contains(uuid);
    });
}

void MenuUnderPointer::poke(const VBoxFixture::Machine &machine) const
{
    const QString file = m_scene->fixture.vboxHome() + QStringLiteral("/Machines/") + machine.name
        + QStringLiteral("/poke");
    VBoxFixture::writeFile(file, "x");
    QFile::remove(file);
}

void MenuUnderPointer::entryUnderTheRestingPointerIsTheHighlightedOne()
{
    const VBoxFixture::Machine &alpha = m_machines.at(0);
    const VBoxFixture::Machine &charlie = m_machines.at(2);
    const VBoxFixture::Machine &delta = m_machines.at(3);
    // Three machines first, then four: the menu's growth is one entry.
    m_scene->fixture.writeVirtualBox(m_machines.mid(0, 3));
    OstrelApp::writeSettings(m_scene->fixture, QJsonObject());
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.waitMachinesRead(m_machines.mid(0, 3), m_scene->fixture));
    std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    const int threeHigh = menu->geometry.height();
    m_scene->fixture.writeVirtualBox(m_machines);
    poke(alpha);
    QTRY_VERIFY_WITH_TIMEOUT(
        (menu = shownMenu()) && menu->geometry.height() > threeHigh, OstrelApp::timeoutMs);
    const int entryHeight = menu->geometry.height() - threeHigh;
    QVERIFY2(entryHeight >= 16 && entryHeight < 100, qPrintable(QString::number(entryHeight)));

    // The pointer rests on the third entry, Charlie.
    const QPoint third = OstrelApp::firstEntry(*menu) + QPoint(0, 2 * entryHeight);
    bool moved = false;
    m_scene->session.run(
        { QStringLiteral("mousemove"), QString::number(third.x()), QString::number(third.y()) },
        &moved);
    QVERIFY(moved);
    QCOMPARE(m_scene->session.pointer(), third);
    m_scene->session.screenshot(QStringLiteral("menu-under-pointer-before"));

    // Alpha goes from VirtualBox: the entries below it move up by one, and
    // Delta is now under the pointer, which has not moved.
    m_scene->sim.clearCalls();
    m_scene->fixture.writeVirtualBox(m_machines.mid(1));
    poke(charlie);
    QTRY_VERIFY_WITH_TIMEOUT(
        (menu = shownMenu()) && menu->geometry.height() == threeHigh, OstrelApp::timeoutMs);
    QCOMPARE(m_scene->session.pointer(), third);
    m_scene->session.screenshot(QStringLiteral("menu-under-pointer-after"));

    // Return chooses the highlighted entry: the one under the pointer.
    QVERIFY(m_scene->session.key({ QStringLiteral("Return") }));
    QVERIFY(m_scene->app.waitMenuClosed());
    QTRY_VERIFY_WITH_TIMEOUT(startCalledFor(delta.uuid), OstrelApp::timeoutMs);
    QVERIFY(!startCalledFor(charlie.uuid));
}

QTEST_GUILESS_MAIN(MenuUnderPointer)
#include "tst_MenuUnderPointer.moc"
