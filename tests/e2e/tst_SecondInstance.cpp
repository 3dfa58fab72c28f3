#include "OstrelApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <memory>

// One Ostrel per session: a second start leaves at once without a second
// tray icon, after asking the first to open its menu (or Preferences), and a
// lock left by a killed instance does not block the next.
class SecondInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondStartLeavesTheFirstAlone();
    void secondStartWithPreferencesOption();
    void lockOfAKilledInstanceIsTakenOver();

private:
    // Starts Ostrel once more, as a user would, and waits for it to end.
    void startSecond(const QStringList &arguments = {});
    // ... and sees the first one's menu open in answer.
    void startSecondAndExpectItToLeave();
    int trayIcons() const;
    QStringList lockFiles() const;

    std::unique_ptr<E2eScene> m_scene;
};

void SecondInstance::initTestCase()
{
    OstrelApp::prepareTestCase();
}

void SecondInstance::init()
{
    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox({ VBoxFixture::machine(QStringLiteral("Alpha"), 1) });
    OstrelApp::writeSettings(m_scene->fixture, QJsonObject());
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
}

void SecondInstance::cleanup()
{
    m_scene.reset();
}

int SecondInstance::trayIcons() const
{
    const QList<X11Session::Window> all = m_scene->session.windows();
    return int(std::count_if(all.begin(), all.end(), [](const X11Session::Window &window) {
        return window.className == QStringLiteral("ostrel") && window.overrideRedirect
            && !window.topLevel;
    }));
}

QStringList SecondInstance::lockFiles() const
{
    const QString runtime = m_scene->app.environment().value(QStringLiteral("XDG_RUNTIME_DIR"));
    return QDir(runtime).entryList({ QStringLiteral("ostrel-*.lock") }, QDir::Files);
}

void SecondInstance::startSecond(const QStringList &arguments)
{
    QProcess *second = m_scene->session.startClient(
        OstrelApp::installedProgram(), arguments, m_scene->app.environment());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(second->waitForStarted(OstrelApp::timeoutMs));
    QVERIFY2(second->waitForFinished(OstrelApp::timeoutMs), "the second instance runs on");
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    qInfo("second instance left after %lld ms", clock.elapsed());
    QCOMPARE(trayIcons(), 1);
    QCOMPARE(m_scene->app.process()->state(), QProcess::Running);
}

void SecondInstance::startSecondAndExpectItToLeave()
{
    startSecond();
    if (QTest::currentTestFailed())
        return;
    // The first one opened its menu for the user, who closes it.
    QVERIFY(X11Session::waitFor(
        [this] { return !m_scene->session.popupMenus(QStringLiteral("ostrel")).isEmpty(); },
        OstrelApp::timeoutMs));
    m_scene->session.screenshot(QStringLiteral("second-start-menu"));
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
    // And still serves it.
    QVERIFY(m_scene->app.openMenu());
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
}

void SecondInstance::secondStartWithPreferencesOption()
{
    startSecond({ QStringLiteral("--preferences") });
    if (QTest::currentTestFailed())
        return;
    const QRegularExpression title(QStringLiteral("^Preferences \u2014 Ostrel$"));
    QVERIFY(X11Session::waitFor(
        [&] { return !m_scene->session.windowsWithName(title).isEmpty(); }, OstrelApp::timeoutMs));
    QVERIFY(m_scene->session.popupMenus(QStringLiteral("ostrel")).isEmpty());
}

void SecondInstance::secondStartLeavesTheFirstAlone()
{
    QCOMPARE(trayIcons(), 1);
    QCOMPARE(lockFiles().size(), 1);
    startSecondAndExpectItToLeave();
    // Leaving, the second one did not take the first one's lock away.
    QCOMPARE(lockFiles().size(), 1);
    startSecondAndExpectItToLeave();
}

void SecondInstance::lockOfAKilledInstanceIsTakenOver()
{
    QProcess *first = m_scene->app.process();
    first->kill();
    QVERIFY(first->waitForFinished(OstrelApp::timeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(trayIcons(), 0, OstrelApp::timeoutMs);
    // SIGKILL leaves the lock behind, naming a dead process.
    QCOMPARE(lockFiles().size(), 1);

    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QVERIFY(m_scene->app.process() != first);
    QCOMPARE(trayIcons(), 1);
    QCOMPARE(lockFiles().size(), 1);
    // The new instance holds the lock in turn.
    startSecondAndExpectItToLeave();
}

QTEST_GUILESS_MAIN(SecondInstance)
#include "tst_SecondInstance.moc"
