/*
 * Checks how StartAtLogin turns starting at login on and off and reports the current state,
 * without touching the real login items. The version number selects one of two branches: from
 * 0x1050 on a helper program is run and its exit status is the answer, below that a script is run
 * and the choice is kept in the settings. A fake launcher, a recording function and a settings
 * file in a temporary folder stand in for the system. The tests for one branch also check that the
 * other left no trace.
 */
#include "FakeLauncher.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/StartAtLogin.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString Helper = QStringLiteral("/usr/libexec/ostrel/loginhelper");
// The folder and the bundle share a name, but only the bundle's name without ".app" is used for
// removal.
const QString AppPath = QStringLiteral("/opt/Ostrel/Ostrel.app");
} // namespace

class tst_StartAtLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void currentSystemRunsHelper_data();
    void currentSystemRunsHelper();
    void checkAnswersFromExitStatus_data();
    void checkAnswersFromExitStatus();
    void oldSystemRunsScriptAndRemembers();
    void scriptTexts_data();
    void scriptTexts();
    void checkState_data();
    void checkState();

private:
    StartAtLogin make(std::int32_t osVersion);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<FakeLauncher> m_launcher;
    // Filled by the function that make() hands over, in the order the scripts would have run.
    QStringList m_scripts;
};

// Runs before each test row, so recorded calls, scripts and stored settings never carry over to
// the next one.
void tst_StartAtLogin::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = SettingsStore::openJsonFile(m_dir->filePath("ostrel.json"));
    m_launcher = std::make_unique<FakeLauncher>();
    m_scripts.clear();
}

void tst_StartAtLogin::cleanup()
{
    // The store goes before the folder that contains its file.
    m_store.reset();
    m_dir.reset();
}

// The seams point to the launcher and store of the current row, which init() replaces, so the
// result must not be kept beyond that row.
StartAtLogin tst_StartAtLogin::make(std::int32_t osVersion)
{
    StartAtLogin::Seams seams;
    seams.osVersion = osVersion;
    seams.helperPath = Helper;
    seams.launcher = m_launcher.get();
    seams.settings = m_store.get();
    // Scripts are only recorded, never run.
    seams.runScript = [this](const QString &script) { m_scripts.append(script); };
    return StartAtLogin(AppPath, seams);
}

void tst_StartAtLogin::currentSystemRunsHelper_data()
{
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("command");
    // The version is written in hexadecimal digits: 0x1050 stands for 10.5.0.
    QTest::newRow("10.6 on") << 0x1062 << true << "setlogin";
    QTest::newRow("current off") << 0x1099 << false << "unsetlogin";
    // The lowest version that uses the helper; 0x104F, one less, is tested with the old branch.
    QTest::newRow("10.5.0 on") << 0x1050 << true << "setlogin";
}

void tst_StartAtLogin::currentSystemRunsHelper()
{
    QFETCH(int, osVersion);
    QFETCH(bool, enabled);
    QFETCH(QString, command);
    // Stores the opposite of the requested value, so a write to the settings would show at the
    // end. With enabled true, false is stored and must still be there.
    m_store->setBool(SettingsKeys::StartAtLogin, !enabled);
    m_launcher->answer.exitCode = 1; // not looked at
    make(osVersion).setStartAtLogin(AppPath, enabled);
    QCOMPARE(m_launcher->calls.size(), 1);
    QCOMPARE(m_launcher->calls.first().program, Helper);
    QCOMPARE(m_launcher->calls.first().arguments, (QStringList { command, AppPath }));
    QVERIFY(m_scripts.isEmpty());
    QCOMPARE(m_store->boolValue(SettingsKeys::StartAtLogin), !enabled);
}

// Exit status 1 alone means yes, and it counts only if the helper started and did not crash.
void tst_StartAtLogin::checkAnswersFromExitStatus_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("expected");
    QTest::newRow("0") << true << false << 0 << false;
    QTest::newRow("1") << true << false << 1 << true;
    QTest::newRow("2") << true << false << 2 << false;
    // The exit code is 1 here and in the next row, so only the flags can turn the answer into no.
    QTest::newRow("helper missing") << false << false << 1 << false;
    QTest::newRow("helper crashed") << true << true << 1 << false;
}

void tst_StartAtLogin::checkAnswersFromExitStatus()
{
    QFETCH(bool, started);
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    QFETCH(bool, expected);
    // Storing the opposite makes an answer taken from the settings fail the comparison.
    m_store->setBool(SettingsKeys::StartAtLogin, !expected); // not consulted
    // The values are positional, so their order has to follow the fields of the launcher's result.
    m_launcher->answer = { started, crashed, exitCode, {}, {}, false, false };
    QCOMPARE(make(0x1099).shouldStartOstrelAtLogin(), expected);
    QCOMPARE(m_launcher->calls.size(), 1);
    QCOMPARE(m_launcher->calls.first().arguments, (QStringList { "checklogin", AppPath }));
}

void tst_StartAtLogin::oldSystemRunsScriptAndRemembers()
{
    StartAtLogin login = make(0x1040);
    // Nothing has been stored yet, and a missing setting counts as off.
    QCOMPARE(login.shouldStartOstrelAtLogin(), false);

    login.setStartAtLogin(AppPath, true);
    QCOMPARE(m_scripts, QStringList { StartAtLogin::addScript(AppPath) });
    QVERIFY(m_scripts.first().contains("{path:\"/opt/Ostrel/Ostrel.app\", hidden:false}"));
    QCOMPARE(m_store->boolValue(SettingsKeys::StartAtLogin), true);
    // The answer now comes from the setting just written; the script count below shows that asking
    // runs no script.
    QCOMPARE(login.shouldStartOstrelAtLogin(), true);
    QCOMPARE(m_scripts.size(), 1);

    // Removal names the file browser's name of the bundle, not its path.
    login.setStartAtLogin(AppPath, false);
    // From /opt/Ostrel/Ostrel.app the folder and the ".app" are dropped, leaving Ostrel.
    QCOMPARE(m_scripts.last(), StartAtLogin::removeScript("Ostrel"));
    QVERIFY(m_scripts.last().contains("delete login item \"Ostrel\""));
    QCOMPARE(login.shouldStartOstrelAtLogin(), false);
    QVERIFY(m_launcher->calls.isEmpty());

    // The highest version before 10.5 still takes this branch.
    m_scripts.clear();
    // 0x104F is 0x1050 minus one, which pins the border between the branches from below.
    make(0x104F).setStartAtLogin(AppPath, true);
    QCOMPARE(m_scripts.size(), 1);
    QVERIFY(m_launcher->calls.isEmpty());
}

// Paths end up inside a double-quoted script string, so backslashes and double quotes need a
// backslash in front. The raw strings show both forms as they really are.
void tst_StartAtLogin::scriptTexts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("literal"); // as it must appear in the script
    QTest::newRow("plain") << "/Applications/Ostrel.app"
                           << R"("/Applications/Ostrel.app")";
    QTest::newRow("quote in folder") << R"(/Users/a/My "Apps"/Ostrel.app)"
                                     << R"("/Users/a/My \"Apps\"/Ostrel.app")";
    QTest::newRow("backslash in folder") << R"(/Users/a/back\slash/Ostrel.app)"
                                         << R"("/Users/a/back\\slash/Ostrel.app")";
    // Left single, the last backslash would escape the closing quote and the string would not end.
    QTest::newRow("trailing backslash") << R"(/Users/a/x\)"
                                        << R"("/Users/a/x\\")";
    // Backslashes have to be doubled before quotes are escaped. The pair \" then becomes \\\",
    // while the other order would give four backslashes and a bare quote that ends the string.
    QTest::newRow("escaped quote in name") << R"(/A/\"/Ostrel.app)"
                                           << R"("/A/\\\"/Ostrel.app")";
}

void tst_StartAtLogin::scriptTexts()
{
    QFETCH(QString, path);
    QFETCH(QString, literal);
    QCOMPARE(StartAtLogin::addScript(path),
        "tell application \"System Events\"\n"
        "make new login item at end of login items with properties {path:"
            + literal + ", hidden:false}\nend tell");
    // The given text is quoted as it is, so shortening a path to the bundle's name is up to the
    // caller, as setStartAtLogin does.
    QCOMPARE(StartAtLogin::removeScript(path),
        "tell application \"System Events\"\ndelete login item " + literal + "\nend tell");
}

void tst_StartAtLogin::checkState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("on") << 1 << true;
    QTest::newRow("off") << 0 << false;
    // The mixed state is not zero, so a plain conversion to bool would wrongly read it as on.
    QTest::newRow("mixed") << -1 << false;
}

void tst_StartAtLogin::checkState()
{
    QFETCH(int, state);
    QFETCH(bool, enabled);
    QCOMPARE(StartAtLogin::enabledFromCheckState(state), enabled);
}

// No application object is needed, because the launcher is a fake and no event loop runs.
QTEST_APPLESS_MAIN(tst_StartAtLogin)
#include "tst_StartAtLogin.moc"
