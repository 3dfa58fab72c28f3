#include "OstrelApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <csignal>
#include <memory>

// However Ostrel is asked to end (Quit, a signal, the fatal settings alert),
// it ends within a moment, whatever runs: a hung VBoxManage, a stop whose
// worker waits for an alert, an alert on screen. The tool runs it started
// end with it.
class Quitting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void endsWithItsHungTool_data();
    void endsWithItsHungTool();
    void signalDuringAStopWithTheLocateAlertUp();
    void fatalSettingsAlertEndsAtOnce();

private:
    // The VBoxManage stand-ins of this test still alive.
    QList<qint64> toolProcesses() const;
    // Waits for Ostrel to end; how long that took, -1 when it did not.
    qint64 msUntilEnded(const QElapsedTimer &since);
    bool called(const QString &command) const;

    const VBoxFixture::Machine m_alpha = VBoxFixture::machine(QStringLiteral("Alpha"), 1);
    std::unique_ptr<E2eScene> m_scene;
};

// The bound the program must keep, and the one this test waits at most.
constexpr qint64 EndsWithinMs = 2000;

// A process that has not ended (a zombie has; pid 1 may be slow to reap).
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

void Quitting::initTestCase()
{
    OstrelApp::prepareTestCase();
}

void Quitting::init()
{
    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox({ m_alpha });
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
}

void Quitting::cleanup()
{
    m_scene.reset();
}

QList<qint64> Quitting::toolProcesses() const
{
    QList<qint64> found;
    const QByteArray tool = QFile::encodeName(SimControl::toolPath());
    const QByteArray state = "OSTREL_SIM_STATE=" + QFile::encodeName(m_scene->sim.stateDir());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
            continue;
        if (cmdline.readAll().split('\0').value(0) != tool)
            continue;
        if (environ.readAll().split('\0').contains(state) && alive(pid))
            found << pid;
    }
    return found;
}

qint64 Quitting::msUntilEnded(const QElapsedTimer &since)
{
    QProcess *process = m_scene->app.process();
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(15000))
        return -1;
    // Clocked here, outside the program: from the request to its exit.
    const qint64 ms = since.elapsed();
    qInfo("ended %lld ms after the request", ms);
    return ms;
}

bool Quitting::called(const QString &command) const
{
    const QList<SimControl::Call> calls = m_scene->sim.calls();
    return std::any_of(calls.begin(), calls.end(),
        [&](const SimControl::Call &call) { return call.args.value(0) == command; });
}

void Quitting::endsWithItsHungTool_data()
{
    QTest::addColumn<int>("signalNumber"); // 0: the menu's Quit
    QTest::newRow("Quit") << 0;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void Quitting::endsWithItsHungTool()
{
    QFETCH(int, signalNumber);
    OstrelApp::writeSettings(m_scene->fixture, QJsonObject());
    // VirtualBox hangs: the running list never comes; the icon and the
    // menu do not wait for it.
    m_scene->sim.setConfig({ { QStringLiteral("neverAnswer"), QStringLiteral("list") } });
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.openMenu());
    QTRY_VERIFY_WITH_TIMEOUT(!toolProcesses().isEmpty(), OstrelApp::timeoutMs);
    const QList<qint64> hung = toolProcesses();

    QElapsedTimer clock;
    clock.start();
    if (signalNumber == 0) {
        // Up from nothing highlighted is the last entry, "Quit".
        QVERIFY(m_scene->session.key({ QStringLiteral("Up"), QStringLiteral("Return") }));
    } else {
        QCOMPARE(::kill(pid_t(m_scene->app.process()->processId()), signalNumber), 0);
    }
    const qint64 ended = msUntilEnded(clock);
    QVERIFY2(ended >= 0, "Ostrel runs on");
    QVERIFY2(ended < EndsWithinMs, qPrintable(QStringLiteral("ended after %1 ms").arg(ended)));
    QCOMPARE(m_scene->app.process()->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_scene->app.process()->exitCode(), 0);
    // No orphan: the hung tool ended with its process group.
    for (const qint64 pid : hung)
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), EndsWithinMs);
}

// The stop's worker waits for the main thread, which shows the locate
// alert: ending now must not wait for the worker, nor the worker for an
// answer.
void Quitting::signalDuringAStopWithTheLocateAlertUp()
{
    // VirtualBox's folder as a link to the simulator, taken away below.
    const QString folder = m_scene->fixture.home() + QStringLiteral("/vbox-install");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(SimControl::toolPath(), folder + QStringLiteral("/VBoxManage")));
    QJsonObject settings {
        { QStringLiteral("Machines"), OstrelApp::records({ m_alpha }) },
        { QStringLiteral("Machine Options"),
            QJsonObject { { m_alpha.uuid,
                QJsonObject { { QStringLiteral("VMMachineName"), m_alpha.name },
                    { QStringLiteral("VMHeadless"), true } } } } },
    };
    OstrelApp::writeSettings(m_scene->fixture, settings);
    QJsonObject stored = OstrelApp::readSettings(m_scene->fixture);
    stored.insert(QStringLiteral("VMAppLocation"), folder);
    VBoxFixture::writeFile(m_scene->fixture.ostrelSettingsPath(), QJsonDocument(stored).toJson());
    m_scene->sim.setRunning(m_alpha.uuid, true);
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.waitMachinesRead({ m_alpha }, m_scene->fixture));

    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    const QRegularExpression dialogTitle(QStringLiteral("^Stop Virtual Machine"));
    QTRY_VERIFY_WITH_TIMEOUT(
        dialogTitle.match(m_scene->session.activeWindowTitle()).hasMatch(), OstrelApp::timeoutMs);
    QVERIFY(QFile::remove(folder + QStringLiteral("/VBoxManage")));
    QVERIFY(m_scene->session.key({ QStringLiteral("Return") }));
    const QRegularExpression alertTitle(QStringLiteral("^Ostrel$"));
    QTRY_VERIFY_WITH_TIMEOUT(
        alertTitle.match(m_scene->session.activeWindowTitle()).hasMatch(), OstrelApp::timeoutMs);
    m_scene->session.screenshot(QStringLiteral("quitting-locate-alert-during-stop"));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(m_scene->app.process()->processId()), SIGTERM), 0);
    const qint64 ended = msUntilEnded(clock);
    QVERIFY2(ended >= 0, "Ostrel runs on");
    QVERIFY2(ended < EndsWithinMs, qPrintable(QStringLiteral("ended after %1 ms").arg(ended)));
    QCOMPARE(m_scene->app.process()->exitStatus(), QProcess::NormalExit);
    // Its lock went with it: the next start is not told another runs.
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
}

// "Failed to open VirtualBox settings file" while a start runs for minutes:
// once the alert is answered Ostrel ends, and the start's tool with it.
void Quitting::fatalSettingsAlertEndsAtOnce()
{
    OstrelApp::writeSettings(m_scene->fixture, QJsonObject());
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.waitMachinesRead({ m_alpha }, m_scene->fixture));
    m_scene->sim.setConfig({ { QStringLiteral("neverAnswer"), QStringLiteral("startvm") } });
    std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    QTRY_VERIFY_WITH_TIMEOUT(called(QStringLiteral("startvm")), OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!toolProcesses().isEmpty(), OstrelApp::timeoutMs);
    const QList<qint64> starting = toolProcesses();

    // VirtualBox's settings file goes; the next look at it fails for good.
    QVERIFY(QFile::remove(m_scene->fixture.settingsPath()));
    menu = m_scene->app.openMenu();
    const QRegularExpression alertTitle(QStringLiteral("^Ostrel$"));
    QTRY_VERIFY_WITH_TIMEOUT(
        alertTitle.match(m_scene->session.activeWindowTitle()).hasMatch(), OstrelApp::timeoutMs);
    m_scene->session.screenshot(QStringLiteral("quitting-fatal-settings-alert"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_scene->session.key({ QStringLiteral("Return") }));
    const qint64 ended = msUntilEnded(clock);
    QVERIFY2(ended >= 0, "Ostrel runs on");
    QVERIFY2(ended < EndsWithinMs, qPrintable(QStringLiteral("ended after %1 ms").arg(ended)));
    QCOMPARE(m_scene->app.process()->exitCode(), 1);
    for (const qint64 pid : starting)
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), EndsWithinMs);
}

QTEST_GUILESS_MAIN(Quitting)
#include "tst_Quitting.moc"
