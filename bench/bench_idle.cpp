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
    // By thread id: a thread that ends during the stretch (an idle worker
    // let go by its pool) takes its counts along, so the two ends are
    // compared thread by thread.
    static QHash<QString, Switches> switchesOf(qint64 pid);
    static qint64 residentKb(qint64 pid);
    // Private_Clean + Private_Dirty of /proc/PID/smaps_rollup: what the
    // process alone holds, shared libraries' shared pages left out.
    static qint64 privateKb(qint64 pid);
};

void bench_idle::initTestCase()
{
    OstrelApp::prepareTestCase();
}

QHash<QString, bench_idle::Switches> bench_idle::switchesOf(qint64 pid)
{
    QHash<QString, Switches> result;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile status(tasks.filePath(thread + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        Switches &counts = result[thread];
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                counts.voluntary = line.mid(24).trimmed().toLongLong();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                counts.involuntary = line.mid(27).trimmed().toLongLong();
        }
    }
    return result;
}

qint64 bench_idle::residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 bench_idle::privateKb(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    const QList<QByteArray> lines = rollup.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            total += line.mid(14).trimmed().split(' ').value(0).toLongLong();
    }
    return total;
}

void bench_idle::idle_data()
{
    QTest::addColumn<bool>("ostrel");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<int>("machines");
    QTest::newRow("bare app, tray") << false << true << 3;
    QTest::newRow("Ostrel, tray") << true << true << 3;
    QTest::newRow("bare app, no tray") << false << false << 3;
    QTest::newRow("Ostrel, no tray") << true << false << 3;
    QTest::newRow("bare app, tray, 1,000 entries") << false << true << 1000;
    QTest::newRow("Ostrel, tray, 1,000 machines") << true << true << 1000;
}

void bench_idle::idle()
{
    QFETCH(bool, ostrel);
    QFETCH(bool, tray);
    QFETCH(int, machines);
    const int seconds = qEnvironmentVariableIsSet("OSTREL_IDLE_SECONDS")
        ? qEnvironmentVariableIntValue("OSTREL_IDLE_SECONDS")
        : 30;
    E2eScene scene;
    const auto alpha = VBoxFixture::machine(QStringLiteral("Alpha"), 1);
    QList<VBoxFixture::Machine> all { alpha, VBoxFixture::machine(QStringLiteral("Bravo"), 2),
        VBoxFixture::machine(QStringLiteral("Charlie"), 3) };
    for (int i = 3; i < machines; ++i)
        all << VBoxFixture::machine(QStringLiteral("Machine %1").arg(i), i + 1);
    scene.fixture.writeVirtualBox(all);
    OstrelApp::writeSettings(scene.fixture, QJsonObject());
    scene.sim.setRunning(alpha.uuid, true);
    scene.session.setXEmbedTray(tray);
    QString error;
    QVERIFY2(scene.session.start(&error), qPrintable(error));
    QProcess *process = ostrel
        ? scene.session.startClient(OstrelApp::installedProgram(), {}, scene.app.environment())
        : scene.session.startClient(QStringLiteral(OSTREL_BARETRAY), { QString::number(machines) },
            scene.app.environment());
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
    const QHash<QString, Switches> before = switchesOf(process->processId());
    // Sleep without running our own event loop: nothing of ours reaches it.
    QThread::sleep(seconds);
    const QHash<QString, Switches> after = switchesOf(process->processId());
    QVERIFY(process->state() == QProcess::Running);
    qint64 voluntary = 0;
    qint64 involuntary = 0;
    int ended = 0;
    for (auto thread = after.cbegin(); thread != after.cend(); ++thread) {
        // A thread born during the stretch counts from zero.
        const Switches start = before.value(thread.key());
        voluntary += thread->voluntary - start.voluntary;
        involuntary += thread->involuntary - start.involuntary;
    }
    for (auto thread = before.cbegin(); thread != before.cend(); ++thread)
        ended += !after.contains(thread.key());
    qInfo("%s: %lld voluntary + %lld involuntary context switches in %d s (%d threads ended), "
          "resident %lld KB, private %lld KB",
        QTest::currentDataTag(), voluntary, involuntary, seconds, ended,
        residentKb(process->processId()), privateKb(process->processId()));
    QTest::setBenchmarkResult(qreal(voluntary + involuntary), QTest::Events);
}

QTEST_GUILESS_MAIN(bench_idle)
#include "bench_idle.moc"
