/*
 * Starts the installed program under a German locale on a fresh X11 session for each test and
 * checks the titles of two windows, preferences and the stop dialog. A scene built before each
 * test holds the fixture, the session, the machine simulator and the program. Both tests start the
 * program themselves with the German environment, open its tray menu by real input, then poll
 * until the expected window is active. The title is matched whole, so an untranslated one times
 * out.
 */
#include "OstrelApp.h"

#include <QtTest>
#include <memory>

// Ostrel as installed, in a German session: the window titles come from the
// German catalogue built into the program.
class German : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void preferencesWindowHasAGermanTitle();
    void stopDialogHasAGermanTitle();

private:
    // The test runs with LC_ALL=C.UTF-8, which would outrank LANG for the
    // locale: a German session has none.
    QProcessEnvironment germanEnvironment() const;
    bool windowActive(const QString &title) const;

    const VBoxFixture::Machine m_alpha = VBoxFixture::machine(QStringLiteral("Alpha"), 1);
    const VBoxFixture::Machine m_bravo = VBoxFixture::machine(QStringLiteral("Bravo"), 2);
    std::unique_ptr<E2eScene> m_scene;
};

void German::initTestCase()
{
    OstrelApp::prepareTestCase();
}

void German::init()
{
    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox({ m_alpha, m_bravo });
    OstrelApp::writeSettings(m_scene->fixture, QJsonObject());
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
}

void German::cleanup()
{
    m_scene.reset();
}

QProcessEnvironment German::germanEnvironment() const
{
    QProcessEnvironment env = m_scene->app.environment();
    env.remove(QStringLiteral("LC_ALL"));
    // LC_MESSAGES outranks LANG for message language too, so an inherited value would still decide
    // the titles.
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    // Replaces any inherited LANGUAGE list, which could otherwise put another language ahead of
    // LANG.
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
    return env;
}

bool German::windowActive(const QString &title) const
{
    // The active title must equal the wanted one and a window must also be found by that name.
    // Escaping and the ^ and $ anchors make the pattern match the literal title, not a longer one
    // containing it.
    return m_scene->session.activeWindowTitle() == title
        && !m_scene->session
                .windowsWithName(QRegularExpression(
                    QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$")))
                .isEmpty();
}

void German::preferencesWindowHasAGermanTitle()
{
    QString error;
    QVERIFY2(m_scene->app.start(germanEnvironment(), &error), qPrintable(error));
    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("menu-de")).isEmpty());

    // Up from nothing highlighted is "Beenden", once more "Einstellungen…".
    QVERIFY(m_scene->session.key(
        { QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return") }));
    const QString title = QStringLiteral("Einstellungen \u2014 Ostrel");
    QTRY_VERIFY_WITH_TIMEOUT(windowActive(title), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("prefs-de")).isEmpty());
    // By now the German window is active, so a window found here would be an additional one with
    // the English title.
    QVERIFY(m_scene->session.windowsWithName(QRegularExpression(QStringLiteral("^Preferences")))
                .isEmpty());
}

void German::stopDialogHasAGermanTitle()
{
    // A machine started outside Ostrel, as from VirtualBox's own window.
    QProcess tool;
    tool.setProcessEnvironment(m_scene->session.environment(m_scene->sim.environment()));
    tool.start(SimControl::toolPath(), { QStringLiteral("startvm"), m_alpha.uuid });
    QVERIFY(tool.waitForFinished(OstrelApp::timeoutMs));
    // waitForFinished only tells that the tool ended; the exit code tells whether startvm
    // succeeded.
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(m_scene->sim.isRunning(m_alpha.uuid));

    QString error;
    QVERIFY2(m_scene->app.start(germanEnvironment(), &error), qPrintable(error));
    // The click below goes by position, so the machines must be read before the menu opens for the
    // first entry to be Alpha's.
    QVERIFY(m_scene->app.waitMachinesRead({ m_alpha, m_bravo }, m_scene->fixture));
    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu), 1, Qt::ShiftModifier));
    const QString title = QStringLiteral("Virtuelle Maschine beenden \u2014 Ostrel");
    QTRY_VERIFY_WITH_TIMEOUT(windowActive(title), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("stop-dialog-de")).isEmpty());

    // Escape cancels: the machine runs on.
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    // Waits until the dialog is gone before asking for the machine's state; asked earlier, it
    // would still be running whatever Escape did.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.windowsWithName(QRegularExpression(QStringLiteral("^Virtuelle")))
            .isEmpty(),
        OstrelApp::timeoutMs);
    QVERIFY(m_scene->sim.isRunning(m_alpha.uuid));
}

QTEST_GUILESS_MAIN(German)
#include "tst_German.moc"
