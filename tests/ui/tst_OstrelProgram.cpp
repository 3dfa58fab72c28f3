#include "SimControl.h"
#include "VBoxFixture.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

// The built ostrel program itself, offscreen, against the simulator in a
// throw-away home with a private runtime folder for its lock.
class tst_OstrelProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void secondInstanceLeavesAtOnce();
    void toolkitOptionsAreAccepted();
    void commandLine_data();
    void commandLine();
    void noDisplay_data();
    void noDisplay();

private:
    QProcess *startOstrel(const QStringList &arguments = {}); // killed at cleanup
    QString lockFile() const;
    qint64 lockOwner() const;
    void waitUntilServing(QProcess &ostrel);

    std::unique_ptr<VBoxFixture> m_fixture;
    std::unique_ptr<SimControl> m_sim;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::vector<std::unique_ptr<QProcess>> m_started;
};

void tst_OstrelProgram::initTestCase()
{
    if (SimControl::realToolInstalled())
        QSKIP(SimControl::realToolSkipReason);
}

void tst_OstrelProgram::init()
{
    m_fixture = std::make_unique<VBoxFixture>();
    m_sim = std::make_unique<SimControl>(m_fixture->simStateDir());
    m_runtime = std::make_unique<QTemporaryDir>();
    m_fixture->writeVirtualBox(
        { VBoxFixture::machine(QStringLiteral("Debian"), 1), VBoxFixture::machine("Windows", 2) });
    auto store = SettingsStore::openJsonFile(m_fixture->ostrelSettingsPath());
    store->setString(SettingsKeys::AppLocation, SimControl::simDir());
    QVERIFY(store->sync());
}

void tst_OstrelProgram::cleanup()
{
    for (const auto &process : m_started) {
        process->kill();
        process->waitForFinished(5000);
    }
    m_started.clear();
    m_sim.reset();
    m_runtime.reset();
    m_fixture.reset();
}

QProcess *tst_OstrelProgram::startOstrel(const QStringList &arguments)
{
    QProcess *ostrel = m_started.emplace_back(std::make_unique<QProcess>()).get();
    QProcessEnvironment environment = m_sim->environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    ostrel->setProcessEnvironment(environment);
    ostrel->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ostrel->start(QStringLiteral(OSTREL_BUILD_DIR "/src/ostrel"), arguments);
    return ostrel;
}

QString tst_OstrelProgram::lockFile() const
{
    const QStringList locks
        = QDir(m_runtime->path()).entryList({ QStringLiteral("ostrel-*.lock") }, QDir::Files);
    return locks.size() == 1 ? m_runtime->filePath(locks.first()) : QString();
}

qint64 tst_OstrelProgram::lockOwner() const
{
    QFile file(lockFile());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().trimmed().toLongLong();
}

// Holding the lock and having asked the simulator for the running machines.
void tst_OstrelProgram::waitUntilServing(QProcess &ostrel)
{
    QVERIFY(ostrel.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(lockOwner(), ostrel.processId(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->calls().isEmpty(), 20000);
    QCOMPARE(ostrel.state(), QProcess::Running);
}

// The lock itself is tested in tst_SingleInstance, the user's view of a
// second start (and of a killed first one) in e2e/tst_SecondInstance; this
// one shows that the second program runs no tool of its own and leaves the
// first one's lock as it was.
void tst_OstrelProgram::secondInstanceLeavesAtOnce()
{
    QProcess *first = startOstrel();
    waitUntilServing(*first);
    if (QTest::currentTestFailed())
        return;
    const int callsBefore = m_sim->calls().size();

    QProcess *second = startOstrel();
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    // It left before building a menu of its own. The first one opened its
    // menu in answer, which at most refreshes the running list.
    const QList<SimControl::Call> calls = m_sim->calls();
    for (qsizetype i = callsBefore; i < calls.size(); ++i)
        QCOMPARE(calls.at(i).args, QStringList({ "list", "--long", "runningvms" }));
    QCOMPARE(QString::fromLocal8Bit(second->readAllStandardOutput()), QString());
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(lockOwner(), first->processId());
}

// Any Qt program takes Qt's own options; Ostrel runs with them as without.
void tst_OstrelProgram::toolkitOptionsAreAccepted()
{
    QProcess *ostrel = startOstrel(
        { QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-reverse"),
            QStringLiteral("-qwindowgeometry"), QStringLiteral("640x480+0+0") });
    waitUntilServing(*ostrel);
}

void tst_OstrelProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("standardOutput"); // what it holds; empty: nothing
    QTest::addColumn<QString>("standardError");

    const QString usage = QStringLiteral("Usage: ");
    QTest::newRow("--help") << QStringList { "--help" } << 0 << usage << QString();
    QTest::newRow("-h") << QStringList { "-h" } << 0 << "--preferences" << QString();
    QTest::newRow("--version") << QStringList { "--version" } << 0 << "ostrel 0." << QString();
    QTest::newRow("-v") << QStringList { "-v" } << 0 << "ostrel 0." << QString();
    QTest::newRow("unknown option")
        << QStringList { "--frobnicate" } << 2 << QString() << "Unknown option 'frobnicate'.";
    QTest::newRow("unknown with --preferences")
        << QStringList { "--preferences", "-q" } << 2 << QString() << usage;
    QTest::newRow("an argument") << QStringList { "Debian" } << 2 << QString()
                                 << "Unexpected argument 'Debian'.";
}

// Answered on the terminal before anything starts: no display is needed
// (there is none: an application that opened one would abort), no lock is
// taken, no tool runs and so no machine starts at launch.
void tst_OstrelProgram::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, standardOutput);
    QFETCH(QString, standardError);

    auto store = SettingsStore::openJsonFile(m_fixture->ostrelSettingsPath());
    store->setMachineOption(
        VBoxFixture::machine(QStringLiteral("Debian"), 1).uuid, SettingsKeys::StartAtLaunch, true);
    QVERIFY(store->sync());

    QProcess ostrel;
    QProcessEnvironment environment = m_sim->environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    ostrel.setProcessEnvironment(environment);
    ostrel.start(QStringLiteral(OSTREL_BUILD_DIR "/src/ostrel"), arguments);
    QVERIFY(ostrel.waitForFinished(10000));
    QCOMPARE(ostrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ostrel.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(ostrel.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(ostrel.readAllStandardError());
    if (standardOutput.isEmpty())
        QVERIFY2(out.isEmpty(), qPrintable(out));
    else
        QVERIFY2(out.contains(standardOutput), qPrintable(out));
    if (standardError.isEmpty())
        QVERIFY2(err.isEmpty(), qPrintable(err));
    else
        QVERIFY2(err.contains(standardError), qPrintable(err));

    QVERIFY(QDir(m_runtime->path()).isEmpty());
    QVERIFY(m_sim->calls().isEmpty());
}

void tst_OstrelProgram::noDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // on top of one without any display
    QTest::addColumn<QStringList>("says");

    QTest::newRow("nothing set") << QStringList() << QStringList()
                                 << QStringList { "DISPLAY is not set",
                                        "WAYLAND_DISPLAY is not set" };
    QTest::newRow("--preferences, X11 asked for")
        << QStringList { "--preferences" } << QStringList { "QT_QPA_PLATFORM=xcb" }
        << QStringList { "DISPLAY is not set", "Qt platform xcb" };
    QTest::newRow("an X server that is not there")
        << QStringList() << QStringList { "DISPLAY=:4711" }
        << QStringList { "DISPLAY=:4711 could not be opened", "WAYLAND_DISPLAY is not set" };
    QTest::newRow("a compositor that is not there")
        << QStringList { "-platform", "wayland" } << QStringList { "WAYLAND_DISPLAY=ostrel-none" }
        << QStringList { "WAYLAND_DISPLAY=ostrel-none could not be opened" };
}

// Without a display Qt would abort (status 134) and blame its installation;
// Ostrel says which variables it looked at, takes no lock, runs no tool.
void tst_OstrelProgram::noDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, says);

    QProcess ostrel;
    QProcessEnvironment env = m_sim->environment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE" })
        env.remove(QString::fromLatin1(name));
    for (const QString &assignment : environment)
        env.insert(
            assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    ostrel.setProcessEnvironment(env);
    ostrel.start(QStringLiteral(OSTREL_BUILD_DIR "/src/ostrel"), arguments);
    QVERIFY(ostrel.waitForFinished(10000));
    QCOMPARE(ostrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ostrel.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(ostrel.readAllStandardError());
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.startsWith(QLatin1String("ostrel: ")), qPrintable(err));
    for (const QString &text : says)
        QVERIFY2(err.contains(text), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("desktop's user")), qPrintable(err));
    QCOMPARE(QString::fromLocal8Bit(ostrel.readAllStandardOutput()), QString());
    QVERIFY(QDir(m_runtime->path()).isEmpty());
    QVERIFY(m_sim->calls().isEmpty());
}

QTEST_MAIN(tst_OstrelProgram)
#include "tst_OstrelProgram.moc"
