#include "OstrelApp.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

// What Ostrel costs while nobody uses it: the context switches (wake-ups)
// of all its threads over an idle stretch, with a tray and without one,
// beside a bare Qt tray application's in the same scene. Ostrel has three
// machines, one of them running. OSTREL_IDLE_SECONDS sets the stretch
// (default 30).
class bench_idle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void idle_data();
    void idle();

private:
    struct Switches
    {
        qint64 voluntary = 0;
        qint64 involuntary = 0;
    };
    static Switches switchesOf(qint64 pid);
};

void bench_idle::initTestCase()
{
    OstrelApp::prepareTestCase();
}

bench_idle::Switches bench_idle::switchesOf(qint64 pid)
{
    Switches total;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile status(tasks.filePath(thread + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                total.voluntary += line.mid(24).trimmed().toLongLong();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                total.involuntary += line.mid(27).trimmed().toLongLong();
        }
    }
    return total;
}

void bench_idle::idle_data()
{
    QTest::addColumn<bool>("ostrel");
    QTest::addColumn<bool>("tray");
    QTest::newRow("bare app, tray") << false << true;
    QTest::newRow("Ostrel, tray") << true << true;
    QTest::newRow("bare app, no tray") << false << false;
    QTest::newRow("Ostrel, no tray") << true << false;
}

void bench_idle::idle()
{
    QFETCH(bool, ostrel);
    QFETCH(bool, tray);
    const int seconds = qEnvironmentVariableIsSet("OSTREL_IDLE_SECONDS")
        ? qEnvironmentVariableIntValue("OSTREL_IDLE_SECONDS")
        : 30;
    E2eScene scene;
    const auto alpha = VBoxFixture::machine(QStringLiteral("Alpha"), 1);
    scene.fixture.writeVirtualBox({ alpha, VBoxFixture::machine(QStringLiteral("Bravo"), 2),
        VBoxFixture::machine(QStringLiteral("Charlie"), 3) });
    OstrelApp::writeSettings(scene.fixture, QJsonObject());
    scene.sim.setRunning(alpha.uuid, true);
    scene.session.setXEmbedTray(tray);
    QString error;
    QVERIFY2(scene.session.start(&error), qPrintable(error));
    QProcess *process = ostrel
        ? scene.session.startClient(OstrelApp::installedProgram(), {}, scene.app.environment())
        : scene.session.startClient(
            QStringLiteral(OSTREL_BARETRAY), { QStringLiteral("3") }, scene.app.environment());
    QVERIFY(process->waitForStarted(OstrelApp::timeoutMs));
    // Start-up done: docked in the tray, or a few quiet seconds without one.
    if (tray) {
        QVERIFY(X11Session::waitFor(
            [&] {
                return scene.session
                    .findTrayIcon(ostrel ? QStringLiteral("ostrel") : QStringLiteral("baretray"))
                    .has_value();
            },
            OstrelApp::timeoutMs));
    }
    QTest::qWait(3000);
    const Switches before = switchesOf(process->processId());
    // Sleep without running our own event loop: nothing of ours reaches it.
    QThread::sleep(seconds);
    const Switches after = switchesOf(process->processId());
    QVERIFY(process->state() == QProcess::Running);
    const qint64 voluntary = after.voluntary - before.voluntary;
    const qint64 involuntary = after.involuntary - before.involuntary;
    qInfo("%s: %lld voluntary + %lld involuntary context switches in %d s", QTest::currentDataTag(),
        voluntary, involuntary, seconds);
    QTest::setBenchmarkResult(qreal(voluntary + involuntary), QTest::Events);
}

QTEST_GUILESS_MAIN(bench_idle)
#include "bench_idle.moc"
