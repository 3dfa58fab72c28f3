#include "BenchSupport.h"
#include "OstrelApp.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>
#include <QtTest>
#include <functional>

// Ostrel as a user meets it, on a private X server with icewm's tray, beside
// a bare Qt tray application with a menu of the same size in the same run:
// a right click on the icon until the menu window is mapped (VBoxManage
// answering `list runningvms` at once, after 0.5 s, after 2 s, and while a
// 4 s start runs), and exec until the icon is docked, at 1,000 machines.
class bench_trayclick : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OstrelApp::prepareTestCase(); }
    void menuOpening_data();
    void menuOpening();
    void startUp();

private:
    static qint64 timeUntil(const std::function<bool()> &condition, int timeoutMs = 15000);
};

namespace {

const QString ostrelClass = QStringLiteral("ostrel");
const QString bareClass = QStringLiteral("baretray");

// Closes the open menu and waits a little: a click within about 150 ms of
// a menu closing opens nothing on icewm's tray.
bool closeMenu(X11Session &session, const QString &className)
{
    session.key({ QStringLiteral("Escape") });
    const bool closed = X11Session::waitFor(
        [&] { return session.popupMenus(className).isEmpty(); }, OstrelApp::timeoutMs);
    QThread::msleep(400);
    return closed;
}

void report(const char *what, const QList<qint64> &ostrel, const QList<qint64> &bare)
{
    const double o = BenchSupport::medianMs(ostrel);
    const double b = BenchSupport::medianMs(bare);
    qInfo("%s: Ostrel %.1f ms, bare app %.1f ms (medians of %lld), ratio %.2f", what, o, b,
        qlonglong(ostrel.size()), b > 0 ? o / b : 0.0);
    QTest::setBenchmarkResult(b > 0 ? o / b : 0.0, QTest::Events);
}

} // namespace

qint64 bench_trayclick::timeUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return -1;
        QThread::usleep(500);
    }
    return clock.nsecsElapsed();
}

void bench_trayclick::menuOpening_data()
{
    QTest::addColumn<int>("listDelayMs");
    QTest::addColumn<bool>("duringStart");
    QTest::newRow("list answers at once") << 0 << false;
    QTest::newRow("list answers after 0.5 s") << 500 << false;
    QTest::newRow("list answers after 2 s") << 2000 << false;
    QTest::newRow("while a 4 s start runs") << 0 << true;
}

void bench_trayclick::menuOpening()
{
    QFETCH(int, listDelayMs);
    QFETCH(bool, duringStart);
    // Fits the virtual screen: a taller menu would scroll.
    const int machineCount = 20;
    const int rounds = 8;
    E2eScene scene;
    const QList<VBoxFixture::Machine> machines = BenchSupport::machines(machineCount);
    BenchSupport::writeMachines(scene.fixture, machines);
    QJsonObject options;
    for (const VBoxFixture::Machine &machine : machines)
        options.insert(machine.uuid, QJsonObject { { "VMHeadless", true } });
    OstrelApp::writeSettings(scene.fixture, QJsonObject { { "Machine Options", options } });
    QString error;
    QVERIFY2(scene.session.start(&error), qPrintable(error));
    QVERIFY2(scene.app.start(&error), qPrintable(error));
    QProcess *bare = scene.session.startClient(QStringLiteral(OSTREL_BARETRAY),
        { QString::number(machineCount) }, scene.app.environment());
    QVERIFY(X11Session::waitFor(
        [&] { return scene.session.findTrayIcon(bareClass).has_value(); }, OstrelApp::timeoutMs));
    scene.sim.setConfig({ { "listDelayMs", listDelayMs }, { "startDelayMs", 4000 } });

    QList<qint64> ostrel, plain;
    for (int round = 0; round < rounds; ++round) {
        const auto icon = scene.app.trayIcon();
        const auto bareIcon = scene.session.findTrayIcon(bareClass);
        QVERIFY(icon && bareIcon);
        if (duringStart) {
            // Start machine `round` from the menu; the timed opening follows.
            const auto menu = scene.app.openMenu(3);
            QVERIFY(menu);
            const int entryHeight = menu->geometry.height() / (machineCount + 4);
            const QPoint entry = OstrelApp::firstEntry(*menu) + QPoint(0, round * entryHeight);
            QVERIFY(scene.session.click(entry));
            QVERIFY(scene.app.waitMenuClosed());
            QThread::msleep(400);
        }
        QVERIFY(scene.session.click(icon->geometry.center(), 3));
        const qint64 own
            = timeUntil([&] { return !scene.session.popupMenus(ostrelClass).isEmpty(); });
        QVERIFY(own > 0);
        ostrel << own;
        QVERIFY(closeMenu(scene.session, ostrelClass));

        QVERIFY(scene.session.click(bareIcon->geometry.center(), 3));
        const qint64 theirs
            = timeUntil([&] { return !scene.session.popupMenus(bareClass).isEmpty(); });
        QVERIFY(theirs > 0);
        plain << theirs;
        QVERIFY(closeMenu(scene.session, bareClass));
    }
    if (duringStart) {
        int starts = 0;
        for (const SimControl::Call &call : scene.sim.calls())
            starts += call.args.value(0) == QLatin1String("startvm") ? 1 : 0;
        QVERIFY(starts >= 1);
    }
    report(QTest::currentDataTag(), ostrel, plain);
    X11Session::stopClient(bare);
}

void bench_trayclick::startUp()
{
    const int machineCount = 1000;
    const int rounds = 5;
    E2eScene scene;
    BenchSupport::writeMachines(scene.fixture, BenchSupport::machines(machineCount));
    OstrelApp::writeSettings(scene.fixture, QJsonObject());
    QString error;
    QVERIFY2(scene.session.start(&error), qPrintable(error));
    // The first run writes the menu order; every timed run finds it stored.
    QVERIFY2(scene.app.start(&error), qPrintable(error));
    X11Session::stopClient(scene.app.process());

    QList<qint64> ostrel, plain;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        QProcess *own
            = scene.session.startClient(OstrelApp::installedProgram(), {}, scene.app.environment());
        QVERIFY(timeUntil([&] { return scene.session.findTrayIcon(ostrelClass).has_value(); }) > 0);
        ostrel << clock.nsecsElapsed();
        X11Session::stopClient(own);

        clock.start();
        QProcess *bare = scene.session.startClient(QStringLiteral(OSTREL_BARETRAY),
            { QString::number(machineCount) }, scene.app.environment());
        QVERIFY(timeUntil([&] { return scene.session.findTrayIcon(bareClass).has_value(); }) > 0);
        plain << clock.nsecsElapsed();
        X11Session::stopClient(bare);
    }
    report("exec to docked icon, 1,000 machines", ostrel, plain);
}

QTEST_GUILESS_MAIN(bench_trayclick)
#include "bench_trayclick.moc"
