/*
 * Checks how VBoxManageRunner finds VBoxManage, runs it and reacts to its answers, without a real
 * process, dialog or browser. A test first scripts the user's answers and the tool's output, then
 * runs a command, then compares the launcher's calls, the alerts shown and the settings stored.
 * config() and makeRunner() tie the fakes to a runner whose view of the file system is a set of
 * paths. The prompts and the launcher write to one event list, which lets a test check the order
 * of alerts and runs.
 */
#include "FakeLauncher.h"
#include "FakePrompts.h"
#include "VBoxFixture.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/VBoxManageRunner.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {
const QString fixedTool = QStringLiteral("/usr/bin/VBoxManage");
const QString defaultFolder = QStringLiteral("/usr/lib/virtualbox");
// Must stay equal to defaultFolder joined with the toolInFolder set in config(): the runner builds
// this path itself and the tests compare it with this text.
const QString defaultTool = QStringLiteral("/usr/lib/virtualbox/VBoxManage");
// Some tool outputs below spell this UUID out, so a change here has to be made there too.
const QString uuid = QStringLiteral("623842dc-0947-4143-aa4e-7d180c5eb348");

const QString locateMessage = QStringLiteral("Failed to find the VirtualBox application");
const QString missingMessage = QStringLiteral("Missing command line tools");
// No name is stored for the machine in these tests: the alert names its UUID.
const QString failedMessage = QStringLiteral("Failed to launch the virtual machine '%1'").arg(uuid);
const QString installHint = QStringLiteral("Install VirtualBox the usual way.");
const QString downloadPage = QStringLiteral("https://www.virtualbox.org/wiki/Linux_Downloads");

// The answers to the Locate alerts, one letter each: L (Locate...),
// O (open the download page), D (dismissed), Q (quit).
QList<UserPrompts::Answer> answersOf(const QString &letters)
{
    // One answer for each letter, in order: "LLD" becomes Default, Default, Dismissed. Any letter
    // other than L, O and D becomes Leave, so a slip in a row shows up as a user who quits.
    QList<UserPrompts::Answer> answers;
    for (const QChar letter : letters)
        answers << (letter == QLatin1Char('L') ? UserPrompts::Answer::Default
                : letter == QLatin1Char('O')   ? UserPrompts::Answer::Alternate
                : letter == QLatin1Char('D')   ? UserPrompts::Answer::Dismissed
                                               : UserPrompts::Answer::Leave);
    return answers;
}

} // namespace

class tst_VBoxManageRunner : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and, where there is a _data function, before each of its
    // rows, so no row sees the settings, answers or calls of another.
    void init();
    void cleanup();

    void locating_data();
    void locating();
    void locateAlertTexts();
    void wrongThenRightFolder();
    void leaveAtTheLocateAlert();
    void abandonReleasesWorkersWaitingForTheMainThread();
    void goingOnWithoutVirtualBox_data();
    void goingOnWithoutVirtualBox();
    void locateOnRequest();
    void environment_data();
    void environment();
    void output_data();
    void output();
    void failedStartAlertComesBeforeResume();
    void alreadyPaused();
    void alwaysPausedEnds_data();
    void alwaysPausedEnds();
    void pausedWithOneArgument();
    void refusedStopOfAPausedMachine_data();
    void refusedStopOfAPausedMachine();
    void failedStartNamesTheMachine_data();
    void failedStartNamesTheMachine();
    void unstartableTool();
    void wrapperGivesWayToItsBinary_data();
    void wrapperGivesWayToItsBinary();
    void toolInFolder_data();
    void toolInFolder();
    void limitsPerCommand_data();
    void limitsPerCommand();
    void cutShortRuns_data();
    void cutShortRuns();

private:
    VBoxManageRunner::Config config(const QStringList &existing);
    // By default the fixed tool exists, so tests that are not about locating never meet the Locate
    // alert; an empty list means that no tool exists anywhere.
    VBoxManageRunner makeRunner(const QStringList &existing = { fixedTool });

    // Filled by the openUrl callback of config(), which holds a pointer to this object.
    QStringList m_opened; // pages opened in the browser
    std::unique_ptr<VBoxFixture> m_home;
    std::unique_ptr<SettingsStore> m_settings;
    // The prompts and the launcher hold a pointer to this list and add "alert:" and "run:" entries
    // to it, so it is declared before them and cleared, not replaced, between tests.
    QStringList m_events;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<FakeLauncher> m_launcher;
};

VBoxManageRunner::Config tst_VBoxManageRunner::config(const QStringList &existing)
{
    VBoxManageRunner::Config config;
    config.fixedToolPath = fixedTool;
    config.defaultApplicationFolder = defaultFolder;
    config.toolInFolder = { QStringLiteral("VBoxManage") };
    // The callback below keeps its own copy of this set, since the runner calls it long after this
    // function has returned. A test that has to change the files later supplies its own callback
    // instead.
    const QSet<QString> paths(existing.cbegin(), existing.cend());
    config.fileExists = [paths](const QString &path) { return paths.contains(path); };
    config.lcAll = QStringLiteral("C.UTF-8");
    config.installHint = installHint;
    // One resume and one repeat at most. The lists of runs expected in the paused tests depend on
    // this number; alwaysPausedEnds() sets its own.
    config.pausedRepeats = 1;
    // Starts from an empty environment rather than that of the test process, so the variables
    // compared in environment() do not depend on the machine the test runs on.
    config.baseEnvironment = QProcessEnvironment();
    config.baseEnvironment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    config.downloadPage = downloadPage;
    config.openUrl = [this](const QString &url) { m_opened << url; };
    return config;
}

VBoxManageRunner tst_VBoxManageRunner::makeRunner(const QStringList &existing)
{
    // The runner is built directly in the caller's variable, so it needs to be neither copied nor
    // moved. It works on the fakes of the current test, which init() must have created.
    return VBoxManageRunner(*m_settings, *m_prompts, *m_launcher, config(existing));
}

void tst_VBoxManageRunner::init()
{
    // The fixture comes first because it supplies the path of the settings file; the event list is
    // emptied before the fakes that write to it are made.
    m_home = std::make_unique<VBoxFixture>();
    m_settings = SettingsStore::openJsonFile(m_home->ostrelSettingsPath());
    m_events.clear();
    m_opened.clear();
    m_prompts = std::make_unique<FakePrompts>(&m_events);
    m_launcher = std::make_unique<FakeLauncher>(&m_events);
}

void tst_VBoxManageRunner::cleanup()
{
    // Takes things down in the reverse order of init(): the settings store goes before the fixture
    // its file path came from.
    m_launcher.reset();
    m_prompts.reset();
    m_settings.reset();
    m_home.reset();
}

void tst_VBoxManageRunner::locating_data()
{
    QTest::addColumn<QStringList>("existing");
    // The files that exist for this row; whatever is not listed is reported as absent.
    QTest::addColumn<QString>("stored"); // null: VMAppLocation absent
    QTest::addColumn<QString>("answers"); // to the Locate alerts, see answersOf
    QTest::addColumn<QString>("chosen"); // null: the folder chooser is cancelled
    QTest::addColumn<QString>("expectedTool"); // empty: nothing runs
    QTest::addColumn<QStringList>("expectedAlerts");
    QTest::addColumn<QString>("expectedStored");

    // A null string, told apart from an empty one by isNull() in the test: null leaves the setting
    // unset or the chooser cancelled.
    const QString none;
    // Both tools exist, so the row shows which one is preferred; the stored folder stays in the
    // settings although it is not used.
    QTest::newRow("fixed path wins over a stored folder")
        << QStringList { fixedTool, QStringLiteral("/opt/vb/VBoxManage") } << "/opt/vb"
        << "" << none << fixedTool << QStringList() << "/opt/vb";
    QTest::newRow("default folder") << QStringList { defaultTool } << none << "" << none
                                    << defaultTool << QStringList() << none;
    // The default folder holds a tool as well, so this row fails if the default is tried before
    // the stored folder.
    QTest::newRow("stored folder holds the tool")
        << QStringList { defaultTool, QStringLiteral("/opt/vb/VBoxManage") } << "/opt/vb"
        << "" << none << "/opt/vb/VBoxManage" << QStringList() << "/opt/vb";
    // Going on without VirtualBox says nothing more.
    QTest::newRow("stored folder without tool does not fall back; dismissed")
        << QStringList { defaultTool } << "/opt/empty"
        << "D" << none << QString() << QStringList { locateMessage } << "/opt/empty";
    // The tool is in neither the fixed, the default nor a stored place, so the alert has to come
    // first. After L and the chooser the tool runs without a second alert.
    QTest::newRow("located folder holds the tool")
        << QStringList { QStringLiteral("/opt/vb/VBoxManage") } << none << "L"
        << "/opt/vb"
        << "/opt/vb/VBoxManage" << QStringList { locateMessage } << "/opt/vb";
    // The wrong folder is refused and the user asked again; a cancelled
    // chooser asks again too.
    QTest::newRow("located folder without tool is not stored")
        << QStringList() << none << "LLD"
        << "/home/alice/Downloads" << QString()
        << QStringList { locateMessage, locateMessage, locateMessage } << none;
    QTest::newRow("folder chooser cancelled, then dismissed")
        << QStringList { QStringLiteral("/opt/vb/VBoxManage") } << none << "LD" << none << QString()
        << QStringList { locateMessage, locateMessage } << none;
    // The page opens only at the second alert, after the cancelled chooser has led back to the
    // question.
    QTest::newRow("folder chooser cancelled, then the download page")
        << QStringList() << none << "LO" << none << QString()
        << QStringList { locateMessage, locateMessage } << none;
}

void tst_VBoxManageRunner::locating()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, stored);
    QFETCH(QString, answers);
    QFETCH(QString, chosen);
    QFETCH(QString, expectedTool);
    QFETCH(QStringList, expectedAlerts);
    QFETCH(QString, expectedStored);

    if (!stored.isNull())
        m_settings->setString(SettingsKeys::AppLocation, stored);
    m_prompts->answers = answersOf(answers);
    // The list holds one folder, used by the first chooser; a later chooser finds nothing left and
    // counts as cancelled. So "LLD" with a wrong folder gives a refusal, then a cancelled chooser,
    // then the dismissal that ends the questions: three alerts.
    if (!chosen.isNull())
        m_prompts->chosen = { chosen };
    m_launcher->respond = [](const QStringList &) {
        return FakeLauncher::output("\"Debian 12\" {623842dc-0947-4143-aa4e-7d180c5eb348}\n");
    };

    VBoxManageRunner runner = makeRunner(existing);
    const ToolOutput result = runner.run({ QStringLiteral("list"), QStringLiteral("runningvms") });

    QCOMPARE(m_prompts->messages(), expectedAlerts);
    // Each L has to open the chooser exactly once; the other answers must not open it.
    QCOMPARE(m_prompts->chooseCalls, answers.count(QLatin1Char('L')));
    QVERIFY(m_prompts->answers.isEmpty()); // every alert expected was shown
    QCOMPARE(m_opened,
        answers.contains(QLatin1Char('O')) ? QStringList { downloadPage } : QStringList());
    QCOMPARE(m_settings->stringValue(SettingsKeys::AppLocation), expectedStored);
    // True only for the row whose located folder is accepted. A refused folder differs from the
    // expected null, and without a chosen folder there is nothing to look for in the file.
    if (!chosen.isNull() && chosen == expectedStored) {
        // Written through to the file before the tool is even looked for.
        QFile file(m_home->ostrelSettingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(chosen.toUtf8()));
    }
    // A tool that was not found still gives an output that is present but empty; an absent output
    // is kept for answers that cannot be used, as output() and cutShortRuns() show.
    QVERIFY(result.has_value());
    if (expectedTool.isEmpty()) {
        QVERIFY(m_launcher->calls.isEmpty());
        QCOMPARE(*result, QString());
        // Checked apart from the comparison above, because QString compares null and empty as
        // equal.
        QVERIFY(!result->isNull());
    } else {
        QCOMPARE(m_launcher->calls.size(), 1);
        QCOMPARE(m_launcher->calls.first().program, expectedTool);
        QCOMPARE(m_launcher->calls.first().arguments,
            QStringList({ QStringLiteral("list"), QStringLiteral("runningvms") }));
        QCOMPARE(*result, QStringLiteral("\"Debian 12\" {%1}\n").arg(uuid));
    }
}

void tst_VBoxManageRunner::locateAlertTexts()
{
    // Alternate is the download page: the run must open it once and end without asking again.
    m_prompts->answers = { UserPrompts::Answer::Alternate };
    VBoxManageRunner runner = makeRunner({});
    runner.run({ QStringLiteral("list"), QStringLiteral("runningvms") });

    // One alert and its three ways; no "missing tools" wall after it.
    QCOMPARE(m_prompts->alerts.size(), 1);
    // Refers into the prompts' own list, which stays as it is because nothing runs after this
    // point in the test.
    const UserPrompts::Alert &locate = m_prompts->alerts.at(0);
    QCOMPARE(locate.message, locateMessage);
    // The known words first; then where Ostrel looked and how to get VirtualBox.
    QCOMPARE(locate.informative,
        QStringLiteral("Please locate the VirtualBox application\n\nLooked for %1 and %2.\n%3")
            .arg(fixedTool, defaultTool, installHint));
    QCOMPARE(locate.defaultButton, QStringLiteral("Locate\u2026"));
    QCOMPARE(locate.alternateButton, QStringLiteral("Open the download page"));
    // The label of the third way is kept in a list of its own, with the same index as the alert.
    QCOMPARE(m_prompts->leaveButtons.at(0), QStringLiteral("Quit Ostrel"));
    // Escape goes on without VirtualBox, without opening a browser.
    QVERIFY(locate.escapeDismisses);
    QCOMPARE(m_opened, QStringList { downloadPage });
}

void tst_VBoxManageRunner::goingOnWithoutVirtualBox_data()
{
    QTest::addColumn<QString>("answer"); // see answersOf
    QTest::newRow("the download page") << "O";
    QTest::newRow("dismissed") << "D";
}

// Going on without VirtualBox is asked once: later runs fail quietly (the
// menu says why) until the tool turns up, which ends the quiet at once.
void tst_VBoxManageRunner::goingOnWithoutVirtualBox()
{
    QFETCH(QString, answer);
    // Shared between the test and the callback, so that a path added later is seen by a runner
    // that already has its copy of the configuration.
    auto existing = std::make_shared<QSet<QString>>();
    VBoxManageRunner::Config withoutTool = config({});
    withoutTool.fileExists = [existing](const QString &path) { return existing->contains(path); };
    m_prompts->answers = answersOf(answer);
    m_launcher->respond
        = [](const QStringList &) { return FakeLauncher::output("\"Debian 12\" {x}\n"); };
    VBoxManageRunner runner(*m_settings, *m_prompts, *m_launcher, withoutTool);
    const QStringList list { QStringLiteral("list"), QStringLiteral("runningvms") };

    // False although no tool exists: the flag tells what an earlier run found and the user
    // answered, not what the disk holds before anyone has looked.
    QVERIFY(!runner.virtualBoxMissing());
    const ToolRunner::Outcome first = runner.runForOutcome(list);
    QVERIFY(first.failed);
    QVERIFY(runner.virtualBoxMissing());
    // Three more runs, each failing on its own account; the single message expected below shows
    // that none of them asked again.
    for (int i = 0; i < 3; ++i)
        QVERIFY(runner.runForOutcome(list).failed);
    QCOMPARE(m_prompts->messages(), QStringList { locateMessage });
    QCOMPARE(m_opened.size(), answer == QLatin1String("O") ? 1 : 0);
    QVERIFY(m_launcher->calls.isEmpty());

    // VirtualBox installed meanwhile: the next run finds and runs it.
    existing->insert(fixedTool);
    // No call tells the runner of the new file. It has to look for the tool again on each run even
    // while it keeps quiet, or it would go on failing here.
    const ToolRunner::Outcome installed = runner.runForOutcome(list);
    QVERIFY(!installed.failed);
    QCOMPARE(m_launcher->calls.size(), 1);
    QVERIFY(!runner.virtualBoxMissing());
    // Still the one alert from the first run: finding the tool is not announced.
    QCOMPARE(m_prompts->alerts.size(), 1);
}

// "Locate VirtualBox..." in the menu: the chooser at once; a folder without
// the tool is said and not stored, one with it ends the quiet.
void tst_VBoxManageRunner::locateOnRequest()
{
    m_prompts->answers = { UserPrompts::Answer::Dismissed };
    // The tool exists, but in a folder that is neither the fixed place, the default nor stored, so
    // the first run cannot find it until the user points to it.
    VBoxManageRunner runner = makeRunner({ QStringLiteral("/opt/vb/VBoxManage") });
    const QStringList list { QStringLiteral("list"), QStringLiteral("runningvms") };
    runner.run(list);
    QVERIFY(runner.virtualBoxMissing());

    m_prompts->chosen = { QStringLiteral("/home/alice") };
    // The refusal is the second alert, after the one the first run showed. It names the folder
    // chosen, and the runner still counts VirtualBox as missing.
    QVERIFY(!runner.locateOnRequest());
    QCOMPARE(m_prompts->alerts.size(), 2);
    QVERIFY(m_prompts->alerts.at(1).informative.startsWith(
        QLatin1String("There is no VBoxManage in /home/alice.")));
    QVERIFY(m_settings->stringValue(SettingsKeys::AppLocation).isNull());
    QVERIFY(runner.virtualBoxMissing());

    // Cancelled: nothing said, nothing changed.
    QVERIFY(!runner.locateOnRequest());
    QCOMPARE(m_prompts->alerts.size(), 2);

    m_prompts->chosen = { QStringLiteral("/opt/vb") };
    QVERIFY(runner.locateOnRequest());
    QCOMPARE(m_settings->stringValue(SettingsKeys::AppLocation), QStringLiteral("/opt/vb"));
    // Cleared by the choice itself, before any further run.
    QVERIFY(!runner.virtualBoxMissing());
    runner.run(list);
    QCOMPARE(m_launcher->calls.size(), 1);
    QCOMPARE(m_launcher->calls.first().program, QStringLiteral("/opt/vb/VBoxManage"));
    // One call each for the refused folder, the cancelled chooser and the accepted folder; the
    // runs themselves opened none.
    QCOMPARE(m_prompts->chooseCalls, 3);
}

void tst_VBoxManageRunner::wrongThenRightFolder()
{
    // A folder stored earlier that lost its tool: that is where Ostrel looked.
    m_settings->setString(SettingsKeys::AppLocation, QStringLiteral("/opt/old"));
    // No answers are scripted: the test relies on the fake then choosing Locate, and the two
    // folders are handed out in this order.
    m_prompts->chosen = { QStringLiteral("/usr/bin"), QStringLiteral("/opt/vb") };
    VBoxManageRunner runner = makeRunner({ QStringLiteral("/opt/vb/VBoxManage") });
    runner.run({ QStringLiteral("list"), QStringLiteral("runningvms") });

    QCOMPARE(m_prompts->messages(), QStringList({ locateMessage, locateMessage }));
    // The first alert names the stored folder's tool as the place looked in; the second opens with
    // the folder just refused and still ends with the install hint.
    QVERIFY(m_prompts->alerts.at(0).informative.contains(QLatin1String("/opt/old/VBoxManage")));
    const QString second = m_prompts->alerts.at(1).informative;
    QVERIFY2(second.startsWith(QLatin1String("There is no VBoxManage in /usr/bin.")),
        qPrintable(second));
    QVERIFY(second.endsWith(installHint));
    QCOMPARE(m_prompts->chooseCalls, 2);
    // Only the folder that holds the tool is stored, and the tool runs from it.
    QCOMPARE(m_settings->stringValue(SettingsKeys::AppLocation), QStringLiteral("/opt/vb"));
    QCOMPARE(m_launcher->calls.size(), 1);
    QCOMPARE(m_launcher->calls.first().program, QStringLiteral("/opt/vb/VBoxManage"));
}

void tst_VBoxManageRunner::leaveAtTheLocateAlert()
{
    // Quitting must end the run with an empty output, with no chooser, no tool run and nothing
    // stored.
    m_prompts->answers = { UserPrompts::Answer::Leave };
    VBoxManageRunner runner = makeRunner({});
    const ToolOutput result = runner.run({ QStringLiteral("list"), QStringLiteral("runningvms") });

    // One answer, and no further alert before the application ends.
    QCOMPARE(m_prompts->messages(), QStringList { locateMessage });
    QCOMPARE(m_prompts->chooseCalls, 0);
    QVERIFY(m_launcher->calls.isEmpty());
    QVERIFY(m_settings->stringValue(SettingsKeys::AppLocation).isNull());
    QCOMPARE(result, ToolOutput(QString(QLatin1StringView(""))));
}

// The main thread joins workers while one waits for the answer to an alert
// it shows and another waits for its turn to show one: once abandoned,
// both end without the main thread answering anything.
void tst_VBoxManageRunner::abandonReleasesWorkersWaitingForTheMainThread()
{
    VBoxManageRunner runner = makeRunner({});
    // Counted up by the workers while the main thread polls it, hence atomic.
    std::atomic<int> ended { 0 };
    // Sized before the threads start, so each worker assigns to its own entry and the list never
    // grows under them. It is read only after both have been joined.
    QList<ToolRunner::Outcome> outcomes(2);
    std::vector<std::thread> workers;
    // Stays at -1 until the callback below has joined both workers; the wait at the end of the
    // test looks for that change.
    qint64 joinMs = -1;
    // Runs while the first alert is up and does everything the main thread does in this test. One
    // worker waits for this alert's answer and the other for its turn, so neither could end if
    // abandon() did not wake them.
    m_prompts->whileShown = [&] {
        // On the main thread, inside the first alert, as a modal dialog
        // would be; events are not processed from here on.
        QElapsedTimer clock;
        clock.start();
        runner.abandon();
        const QDeadlineTimer deadline(5000);
        // Polls a counter instead of joining at once: joining a worker that never wakes would hang
        // the test without a message.
        while (ended < 2 && !deadline.hasExpired())
            QThread::msleep(5);
        // A failed QVERIFY would only return from this callback and leave threads that cannot be
        // joined, so the process is ended instead.
        if (ended < 2)
            qFatal("workers still wait for the main thread after abandon()");
        for (std::thread &worker : workers)
            worker.join();
        joinMs = clock.elapsed();
    };
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop variable changes while the thread runs;
        // the other captured names outlive the threads, which are joined above.
        workers.emplace_back([&, i] {
            outcomes[i] = runner.runForOutcome(
                { QStringLiteral("controlvm"), uuid, QStringLiteral("savestate") });
            ++ended;
        });
    }
    // Turns the event loop, which is what lets the first worker's alert appear. By then the loop
    // above has started both threads, so the callback finds the list of workers complete.
    QTRY_VERIFY_WITH_TIMEOUT(joinMs >= 0, 10000);
    // Well below the 5000 ms deadline above, so the workers must have been woken and not merely
    // have run into some long wait.
    QVERIFY2(joinMs < 1000, qPrintable(QString::number(joinMs)));
    // One alert was up; the other worker never showed one, and nothing ran.
    QCOMPARE(m_prompts->messages(), QStringList { locateMessage });
    QVERIFY(m_launcher->calls.isEmpty());
    for (const ToolRunner::Outcome &outcome : std::as_const(outcomes)) {
        // An abandoned run also counts as failed, so a caller that looks only at the failure does
        // not take it for a success.
        QVERIFY(outcome.abandoned);
        QVERIFY(outcome.failed);
    }
    // Calls handed over before, run late, show nothing; later runs give up at once.
    QCoreApplication::processEvents();
    QCOMPARE(m_prompts->alerts.size(), 1);
    // This run comes from the main thread itself and must return at once, without a search that
    // ends in an alert.
    QVERIFY(runner.runForOutcome({ QStringLiteral("list"), QStringLiteral("vms") }).abandoned);
    QCOMPARE(m_prompts->alerts.size(), 1);
}

void tst_VBoxManageRunner::environment_data()
{
    QTest::addColumn<QString>("inherited"); // null: LC_ALL not set
    QTest::newRow("LC_ALL replaced") << QStringLiteral("de_DE.ISO-8859-1");
    QTest::newRow("LC_ALL added") << QString();
}

void tst_VBoxManageRunner::environment()
{
    QFETCH(QString, inherited);
    VBoxManageRunner::Config base = config({ fixedTool });
    base.baseEnvironment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    // An empty value and one with leading, doubled and trailing spaces: both have to reach the
    // tool exactly as they are.
    base.baseEnvironment.insert(QStringLiteral("OSTREL_EMPTY"), QString());
    base.baseEnvironment.insert(QStringLiteral("OSTREL_SPACES"), QStringLiteral(" a  b "));
    if (!inherited.isNull())
        base.baseEnvironment.insert(QStringLiteral("LC_ALL"), inherited);
    // Taken before the runner exists, as the reference for what the tool may see.
    const QProcessEnvironment before = base.baseEnvironment;

    VBoxManageRunner runner(*m_settings, *m_prompts, *m_launcher, base);
    runner.run({ QStringLiteral("list"), QStringLiteral("runningvms") });

    QCOMPARE(m_launcher->calls.size(), 1);
    const QProcessEnvironment seen = m_launcher->calls.first().environment;
    QCOMPARE(seen.value(QStringLiteral("LC_ALL")), QStringLiteral("C.UTF-8"));
    // Nothing but LC_ALL may be added, and nothing may be lost. When LC_ALL is not inherited, the
    // four variables before become five; when it is, there are five on both sides and only its
    // value changes.
    QStringList expectedKeys = before.keys();
    if (inherited.isNull())
        expectedKeys << QStringLiteral("LC_ALL");
    expectedKeys.sort();
    QStringList seenKeys = seen.keys();
    // Sorted like the expected keys, so the comparison is of the sets and not of their order.
    seenKeys.sort();
    QCOMPARE(seenKeys, expectedKeys);
    for (const QString &key : before.keys()) {
        if (key != QLatin1StringView("LC_ALL"))
            QCOMPARE(seen.value(key), before.value(key));
    }
}

void tst_VBoxManageRunner::output_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("standardOutput");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<QByteArray>("standardError");
    // Depends on the standard output alone: a failed run with readable output still has one.
    QTest::addColumn<bool>("valid"); // false: the output is absent
    // Only a start raises this alert; failures of other commands are left to their callers.
    QTest::addColumn<bool>("alert");
    QTest::addColumn<QString>("details");

    const QStringList list { QStringLiteral("list"), QStringLiteral("runningvms") };
    const QStringList start { QStringLiteral("startvm"), uuid };
    // The UUID comes last here and second in a plain start; the alert has to name the same machine
    // in both cases.
    const QStringList headless { QStringLiteral("startvm"), QStringLiteral("--type"),
        QStringLiteral("headless"), uuid };
    const QStringList poweroff { QStringLiteral("controlvm"), uuid, QStringLiteral("poweroff") };
    const QByteArray started = "Waiting for VM \"" + uuid.toUtf8() + "\" to power on...\nVM \""
        + uuid.toUtf8() + "\" has been successfully started.\n";
    const QByteArray modernError = "VBoxManage: error: The machine 'Debian 12' is already locked "
                                   "by a session (or being locked or unlocked)\n";

    QTest::newRow("empty output") << list << QByteArray() << 0 << false << QByteArray() << true
                                  << false << QString();
    QTest::newRow("start succeeds")
        << start << started << 0 << false << QByteArray() << true << false << QString();
    // The exit code is 0, so the failure shows only in the text. With nothing on standard error,
    // the alert has no details.
    QTest::newRow("ERROR: on start") << start << QByteArray("ERROR: VM is locked\n") << 0 << false
                                     << QByteArray() << true << true << QString();
    QTest::newRow("ERROR: on headless start")
        << headless << QByteArray("ERROR: no such machine\n") << 0 << false << QByteArray() << true
        << true << QString();
    // The same kind of text as in the rows above, but no alert, because the command is not a
    // start.
    QTest::newRow("ERROR: on poweroff") << poweroff << QByteArray("ERROR: not running\n") << 0
                                        << false << QByteArray() << true << false << QString();
    // "startvms" contains "startvm" but is not equal to it: a command counts as a start only when
    // a whole argument matches.
    QTest::newRow("startvm only as part of an element")
        << QStringList { QStringLiteral("list"), QStringLiteral("startvms") }
        << QByteArray("ERROR: unknown\n") << 1 << false << QByteArray() << true << false
        << QString();
    // Nothing on standard output says ERROR: here; the exit code makes it a failure, and standard
    // error becomes the details with its final line break trimmed.
    QTest::newRow("modern start failure: exit 1, stderr")
        << start << QByteArray("Waiting for VM \"x\" to power on...\n") << 1 << false << modernError
        << true << true << QString::fromUtf8(modernError).trimmed();
    // The exit code is 0 and nothing was printed, so the crash flag alone has to make this a
    // failed start.
    QTest::newRow("crashed start")
        << start << QByteArray() << 0 << true << QByteArray() << true << true << QString();
    QTest::newRow("exit 1 on list")
        << list << QByteArray() << 1 << false << modernError << true << false << QString();
    // The byte E9 opens a three-byte sequence in UTF-8, but a quotation mark follows, so the whole
    // output is refused rather than returned with a replacement character.
    QTest::newRow("invalid UTF-8") << list << QByteArray("\"Caf\xe9\" {x}\n") << 0 << false
                                   << QByteArray() << false << false << QString();
    // C3 announces one more byte and the output ends there. A decoder that merely waits for the
    // rest would report no error, so the end has to be checked too.
    QTest::newRow("UTF-8 cut off at the end") << list << QByteArray("\"Caf\xc3") << 0 << false
                                              << QByteArray() << false << false << QString();
    // Two separate results of one run: the output is absent because of the bad byte, and the start
    // is still told as failed, with its details taken from standard error.
    QTest::newRow("invalid UTF-8 on a failed start")
        << start << QByteArray("\xff") << 1 << false << QByteArray("error\n") << false << true
        << QStringLiteral("error");
}

void tst_VBoxManageRunner::output()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, standardOutput);
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(QByteArray, standardError);
    QFETCH(bool, valid);
    QFETCH(bool, alert);
    QFETCH(QString, details);

    // Captures the row's values by reference; they live until the end of the test, longer than the
    // one run that uses them.
    m_launcher->respond = [&](const QStringList &) {
        ProcessLauncher::Result result
            = FakeLauncher::output(standardOutput, exitCode, standardError);
        result.crashed = crashed;
        return result;
    };
    VBoxManageRunner runner = makeRunner();
    const ToolOutput result = runner.runManagerWithOptions(arguments);

    QCOMPARE(m_launcher->calls.size(), 1);
    // The arguments must arrive unchanged and in order, with nothing added by the runner.
    QCOMPARE(m_launcher->calls.first().arguments, arguments);
    QCOMPARE(result.has_value(), valid);
    if (valid) {
        QCOMPARE(*result, QString::fromUtf8(standardOutput));
        QVERIFY(!result->isNull());
    }
    QCOMPARE(m_prompts->alerts.size(), alert ? 1 : 0);
    if (alert) {
        const UserPrompts::Alert &shown = m_prompts->alerts.first();
        QCOMPARE(shown.message, failedMessage);
        QCOMPARE(
            shown.informative, QStringLiteral("Try opening it in the main VirtualBox application"));
        QCOMPARE(shown.defaultButton, QStringLiteral("OK"));
        QVERIFY(shown.alternateButton.isEmpty());
        QCOMPARE(shown.details, details);
    }
}

// The events have to read run, alert, resume, run, alert: the user is told of a failed start
// before anything further is done to the machine.
void tst_VBoxManageRunner::failedStartAlertComesBeforeResume()
{
    // The answer holds both marks: "ERROR:" makes it a failed start and "Already paused" asks for
    // a resume and a repeat. Any other command, the resume included, answers with nothing.
    m_launcher->respond = [](const QStringList &arguments) {
        return FakeLauncher::output(
            arguments.first() == QLatin1StringView("startvm") && arguments.size() == 2
                ? "ERROR: Already paused\n"
                : "");
    };
    VBoxManageRunner runner = makeRunner();
    runner.run({ QStringLiteral("startvm"), uuid });
    // The repeat answers the same; the bound stops it after one round.
    QCOMPARE(m_events,
        QStringList(
            { "run:startvm " + uuid, "alert:" + failedMessage, "run:controlvm " + uuid + " resume",
                "run:startvm " + uuid, "alert:" + failedMessage }));
}

void tst_VBoxManageRunner::alreadyPaused()
{
    int savestates = 0;
    m_launcher->respond = [&](const QStringList &arguments) {
        // The counter rises only for savestate commands, so the resume in between does not use up
        // the refusal: the first savestate is refused and the repeat succeeds.
        if (arguments.last() == QLatin1StringView("savestate") && ++savestates == 1)
            return FakeLauncher::output("VBoxManage: error: Already paused\n");
        return FakeLauncher::output("0%...100%\n");
    };
    VBoxManageRunner runner = makeRunner();
    const ToolOutput result
        = runner.run({ QStringLiteral("controlvm"), uuid, QStringLiteral("savestate") });

    QCOMPARE(m_launcher->argumentLines(),
        QStringList({ "controlvm " + uuid + " savestate", "controlvm " + uuid + " resume",
            "controlvm " + uuid + " savestate" }));
    // The caller gets the output of the first run, although the repeat printed something else.
    QCOMPARE(result, ToolOutput(QStringLiteral("VBoxManage: error: Already paused\n")));
    QVERIFY(m_prompts->alerts.isEmpty());
}

void tst_VBoxManageRunner::alwaysPausedEnds_data()
{
    QTest::addColumn<int>("bound");
    // The number of rounds allowed; with 0 the paused answer is returned without any resume.
    QTest::newRow("one round") << 1;
    QTest::newRow("three rounds") << 3;
    QTest::newRow("no repeats") << 0;
}

void tst_VBoxManageRunner::alwaysPausedEnds()
{
    QFETCH(int, bound);
    // The resume gives this answer as well. It must not start a round of its own, or the runs
    // would outnumber the bound.
    m_launcher->respond
        = [](const QStringList &) { return FakeLauncher::output("Already paused"); };
    VBoxManageRunner::Config limited = config({ fixedTool });
    // Bounds of 0, 1 and 3 lead to 1, 3 and 7 runs: the first run, then a resume and a repeat for
    // each round.
    limited.pausedRepeats = bound;
    VBoxManageRunner runner(*m_settings, *m_prompts, *m_launcher, limited);
    const ToolOutput result
        = runner.run({ QStringLiteral("controlvm"), uuid, QStringLiteral("pause") });

    QCOMPARE(result, ToolOutput(QStringLiteral("Already paused")));
    // Each round is one resume and one repeat, whichever run asked for it.
    QCOMPARE(m_launcher->calls.size(), 1 + 2 * bound);
    if (bound == 1)
        QCOMPARE(m_launcher->argumentLines(),
            QStringList({ "controlvm " + uuid + " pause", "controlvm " + uuid + " resume",
                "controlvm " + uuid + " pause" }));
}

// VirtualBox 7 refuses a power-button press to a paused machine on standard
// error; the runner resumes it and sends the command again. Other refusals
// are told by the outcome, with standard error as they came.
void tst_VBoxManageRunner::refusedStopOfAPausedMachine_data()
{
    QTest::addColumn<QByteArray>("firstError");
    QTest::addColumn<int>("firstExit");
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<bool>("failed");
    // The state is told on standard error with exit code 1, unlike the "Already paused" text that
    // other tests print on standard output.
    const QByteArray paused = "VBoxManage: error: Invalid machine state: Paused\n"
                              "VBoxManage: error: Details: code VBOX_E_INVALID_VM_STATE\n";
    const QString acpi = "controlvm " + uuid + " acpipowerbutton";
    QTest::newRow("paused: resume, repeat")
        << paused << 1 << QStringList { acpi, "controlvm " + uuid + " resume", acpi } << false;
    // Also a refusal with exit code 1, but not for being paused: a resume would not help, so the
    // command is sent only once.
    QTest::newRow("not running: told")
        << QByteArray("VBoxManage: error: Machine 'x' is not currently running.\n") << 1
        << QStringList { acpi } << true;
    QTest::newRow("success") << QByteArray() << 0 << QStringList { acpi } << false;
}

void tst_VBoxManageRunner::refusedStopOfAPausedMachine()
{
    QFETCH(QByteArray, firstError);
    QFETCH(int, firstExit);
    QFETCH(QStringList, runs);
    QFETCH(bool, failed);
    int presses = 0;
    m_launcher->respond = [&](const QStringList &arguments) {
        // Only the first press gets the row's answer; the resume and the repeated press succeed
        // with no output.
        if (arguments.last() == QLatin1StringView("acpipowerbutton") && ++presses == 1)
            return FakeLauncher::output("", firstExit, firstError);
        return FakeLauncher::output("");
    };
    VBoxManageRunner runner = makeRunner();
    const ToolRunner::Outcome outcome = runner.runForOutcome(
        { QStringLiteral("controlvm"), uuid, QStringLiteral("acpipowerbutton") });
    QCOMPARE(m_launcher->argumentLines(), runs);
    // In the paused row the first press exits with 1, yet the outcome is a success, because the
    // repeat went through.
    QCOMPARE(outcome.failed, failed);
    if (failed)
        QCOMPARE(outcome.standardError, QString::fromUtf8(firstError).trimmed());
    // Stops are reported through the outcome alone, even when they are refused.
    QVERIFY(m_prompts->alerts.isEmpty());
}

void tst_VBoxManageRunner::failedStartNamesTheMachine_data()
{
    QTest::addColumn<QString>("optionName");
    QTest::addColumn<QString>("orderName"); // empty: not in the menu order
    QTest::addColumn<QString>("named");
    // Both places hold a name, and the one from the machine's options wins. The angle brackets
    // must appear in the message as they are, neither escaped nor taken for markup.
    QTest::newRow("from its options") << "Debian <12>"
                                      << "Old name"
                                      << "Debian <12>";
    QTest::newRow("from the menu order") << QString() << "Debian <12>"
                                         << "Debian <12>";
    // With no name in either place, the UUID is better than an empty pair of quotes.
    QTest::newRow("unknown: its UUID") << QString() << QString() << uuid;
}

void tst_VBoxManageRunner::failedStartNamesTheMachine()
{
    QFETCH(QString, optionName);
    QFETCH(QString, orderName);
    QFETCH(QString, named);
    // Nothing is stored for an empty column, so the lookup meets a missing option and not an empty
    // name.
    if (!optionName.isEmpty())
        m_settings->setMachineOption(uuid, SettingsKeys::MachineName, optionName);
    // Another machine always stands first in the order, so a lookup that took the first record
    // instead of matching the UUID would fail.
    MachineRecords order { MachineRecord(QStringLiteral("Other"), QStringLiteral("other-uuid")) };
    if (!orderName.isEmpty())
        order.append(MachineRecord(orderName, uuid));
    m_settings->setMachineOrder(order);
    m_launcher->respond
        = [](const QStringList &) { return FakeLauncher::output("", 1, "VBoxManage: error: x\n"); };
    VBoxManageRunner runner = makeRunner();
    runner.run({ QStringLiteral("startvm"), uuid });
    QCOMPARE(m_prompts->messages(),
        QStringList({ QStringLiteral("Failed to launch the virtual machine '%1'").arg(named) }));
}

void tst_VBoxManageRunner::pausedWithOneArgument()
{
    // One round would be allowed, but a command of one argument names no machine to resume, so the
    // answer is handed back after a single run.
    m_launcher->respond
        = [](const QStringList &) { return FakeLauncher::output("Already paused"); };
    VBoxManageRunner runner = makeRunner();
    const ToolOutput result = runner.run({ QStringLiteral("pause") });
    QCOMPARE(result, ToolOutput(QStringLiteral("Already paused")));
    QCOMPARE(m_launcher->calls.size(), 1);
}

void tst_VBoxManageRunner::unstartableTool()
{
    // A default-made result stands for a program that could not be started at all, as opposed to
    // one that ran and failed.
    m_launcher->respond = [](const QStringList &) { return ProcessLauncher::Result(); };
    VBoxManageRunner runner = makeRunner();
    const ToolOutput result = runner.run({ QStringLiteral("startvm"), uuid });
    // The output is present but empty, the same as when no tool was found.
    QCOMPARE(result, ToolOutput(QString()));
    QCOMPARE(m_launcher->calls.size(), 1);
    // The tool is there but does not start, so this alert takes the place of the one about a
    // failed start; the two must not both appear.
    QCOMPARE(m_prompts->messages(), QStringList { missingMessage });
}

void tst_VBoxManageRunner::toolInFolder_data()
{
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    // The tool may lie several folders deep; the components are joined in order below the chosen
    // folder.
    const QStringList bundle { QStringLiteral("Contents"), QStringLiteral("MacOS"),
        QStringLiteral("VBoxManage") };
    QTest::newRow("linux folder") << QStringList { QStringLiteral("VBoxManage") }
                                  << "/opt/VirtualBox"
                                  << "/opt/VirtualBox/VBoxManage";
    QTest::newRow("macOS bundle") << bundle << "/Applications/VirtualBox.app"
                                  << "/Applications/VirtualBox.app/Contents/MacOS/VBoxManage";
    // The slash at the end of the folder must not be doubled in the result.
    QTest::newRow("trailing slash") << bundle << "/Applications/VirtualBox.app/"
                                    << "/Applications/VirtualBox.app/Contents/MacOS/VBoxManage";
}

void tst_VBoxManageRunner::toolInFolder()
{
    QFETCH(QStringList, components);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    // No file exists here and none is needed: the path is only put together, not looked up.
    VBoxManageRunner::Config layout = config({});
    layout.toolInFolder = components;
    VBoxManageRunner runner(*m_settings, *m_prompts, *m_launcher, layout);
    QCOMPARE(runner.toolInFolder(folder), expected);
}

void tst_VBoxManageRunner::limitsPerCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("outputMB");
    // Queries may print up to 4 MB, while commands that change a machine get 1 MB.
    QTest::newRow("running list") << QStringList { "list", "runningvms" } << 60 << 4;
    QTest::newRow("machine details")
        << QStringList { "showvminfo", "u", "--machinereadable" } << 60 << 4;
    QTest::newRow("start") << QStringList { "startvm", "u", "--type", "gui" } << 180 << 1;
    // Saving the state gets the longest limit of these rows. The same command word has different
    // limits here, 600, 120 or 60 seconds, so the action after the machine has to be looked at
    // too.
    QTest::newRow("save state") << QStringList { "controlvm", "u", "savestate" } << 600 << 1;
    QTest::newRow("power off") << QStringList { "controlvm", "u", "poweroff" } << 120 << 1;
    QTest::newRow("power button") << QStringList { "controlvm", "u", "acpipowerbutton" } << 60 << 1;
    QTest::newRow("resume") << QStringList { "controlvm", "u", "resume" } << 60 << 1;
}

void tst_VBoxManageRunner::limitsPerCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, seconds);
    QFETCH(int, outputMB);
    // Asked without a runner: the limits follow from the arguments alone.
    const ProcessLauncher::Limits limits = VBoxManageRunner::limitsFor(arguments);
    QCOMPARE(limits.timeLimitMs, seconds * 1000);
    // The row's megabytes are binary ones: 4 becomes 4194304 bytes, and 600 seconds above become
    // 600000 ms.
    QCOMPARE(limits.outputCap, qint64(outputMB) * 1024 * 1024);

    // And the run is given them.
    makeRunner().runForOutcome(arguments);
    QCOMPARE(m_launcher->calls.size(), 1);
    const std::optional<ProcessLauncher::Limits> given = m_launcher->calls.first().limits;
    // Must come before the two comparisons, which read the value of an optional.
    QVERIFY(given.has_value());
    QCOMPARE(given->timeLimitMs, limits.timeLimitMs);
    QCOMPARE(given->outputCap, limits.outputCap);
}

void tst_VBoxManageRunner::cutShortRuns_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The two reasons exclude each other in these rows: a run that was not timed out was cut off
    // for its output.
    QTest::addColumn<bool>("timedOut"); // else: printed too much
    QTest::addColumn<QStringList>("alerts"); // after two runs
    QTest::addColumn<QString>("details"); // in the outcome's standard error

    const QStringList list { "list", "--long", "runningvms" };
    const QStringList start { "startvm", "--type", "gui", "u1" };
    // This row and the queries expect no alert, though their outcomes still carry the reason for
    // the caller to show.
    const QStringList stop { "controlvm", "u1", "savestate" };
    // The menu tells of a list that did not answer, and a choice of its own.
    QTest::newRow("query hangs") << list << true << QStringList()
                                 << "VBoxManage list did not finish within 60 seconds";
    // The 4 MB and the seconds in these texts are the limits of limitsFor(); a change there has to
    // be repeated here.
    QTest::newRow("query floods") << list << false << QStringList()
                                  << "VBoxManage list printed more than 4 MB";
    // Two equal messages: a repeated start is told each time, since the user asked for each of
    // them. The machine has no stored name, so u1 itself is shown.
    QTest::newRow("start hangs") << start << true
                                 << QStringList { "Failed to launch the virtual machine 'u1'",
                                        "Failed to launch the virtual machine 'u1'" }
                                 << "VBoxManage startvm did not finish within 180 seconds";
    // The stop dialog tells of its own stops.
    QTest::newRow("stop hangs") << stop << true << QStringList()
                                << "VBoxManage controlvm did not finish within 600 seconds";
}

void tst_VBoxManageRunner::cutShortRuns()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, timedOut);
    QFETCH(QStringList, alerts);
    QFETCH(QString, details);
    bool cut = true;
    m_launcher->respond = [&](const QStringList &) {
        // Some output did arrive before the run was ended, so the test can tell a discarded answer
        // from one that was never given.
        FakeLauncher::Result result = FakeLauncher::output("partial", cut ? 137 : 0);
        // A run ended at a limit also counts as crashed. The outcome still has to give the limit
        // as the reason.
        result.crashed = cut;
        result.timedOut = cut && timedOut;
        result.outputCapped = cut && !timedOut;
        return result;
    };
    VBoxManageRunner runner = makeRunner();
    // Run twice to show that the second failure is reported just like the first, neither silenced
    // nor changed.
    for (int i = 0; i < 2; ++i) {
        const ToolRunner::Outcome outcome = runner.runForOutcome(arguments);
        QVERIFY(outcome.failed);
        QVERIFY(!outcome.output); // a cut-short answer is no answer
        QCOMPARE(outcome.timedOut, timedOut);
        // Looks for the text inside standard error, so other words may stand around it.
        QVERIFY2(outcome.standardError.contains(details), qPrintable(outcome.standardError));
    }
    QCOMPARE(m_prompts->messages(), alerts);
}

// The binary behind VirtualBox's wrapper runs with the wrapper's PATH and
// the fixed locale, asked for once; a binary that cannot be started after
// all gives way to the wrapper for good, without an alert.
void tst_VBoxManageRunner::wrapperGivesWayToItsBinary_data()
{
    QTest::addColumn<bool>("binaryStarts");
    QTest::newRow("binary runs") << true;
    QTest::newRow("binary cannot be started") << false;
}

void tst_VBoxManageRunner::wrapperGivesWayToItsBinary()
{
    QFETCH(bool, binaryStarts);
    const QString binary = QStringLiteral("/usr/lib/virtualbox/VBoxManage");
    // The local variable hides the member function of the same name, hence the call through this.
    VBoxManageRunner::Config config = this->config({ fixedTool });
    int asked = 0;
    config.programFor = [&](const QString &tool) {
        // Counts how often the runner asks; two runs must ask only once, even when the binary
        // fails in between.
        ++asked;
        ToolWrapper::Program program;
        // Only the fixed tool is treated as a wrapper; any other path would be returned as it is,
        // with no bypass.
        program.path = tool == fixedTool ? binary : tool;
        // Differs from the PATH in config(), so each call shows whose environment it was given.
        program.environment = { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/sbin") } };
        program.bypassesWrapper = tool == fixedTool;
        return program;
    };
    int runs = 0;
    m_launcher->respond = [&](const QStringList &) {
        ++runs;
        // When the binary does not start, only the very first launch fails. That launch is the
        // binary's, so the wrapper started after it succeeds.
        return binaryStarts || runs > 1 ? FakeLauncher::output("out\n")
                                        : ProcessLauncher::Result {};
    };
    VBoxManageRunner runner(*m_settings, *m_prompts, *m_launcher, config);
    const QStringList list { QStringLiteral("list"), QStringLiteral("runningvms") };
    // The caller already gets the output from the first run, because the wrapper is tried within
    // that same run after the binary has failed.
    QCOMPARE(runner.run(list), ToolOutput(QStringLiteral("out\n")));
    QCOMPARE(runner.run(list), ToolOutput(QStringLiteral("out\n")));
    QCOMPARE(asked, 1);
    QVERIFY(m_prompts->messages().isEmpty());
    const QList<FakeLauncher::Call> calls = m_launcher->callsSoFar();
    const QStringList programs = [&] {
        QStringList all;
        for (const FakeLauncher::Call &call : calls)
            all << call.program;
        return all;
    }();
    // Two runs make two launches when the binary works. When it does not, there are three: the
    // binary, the wrapper in its place, and then the wrapper straight away, without another try of
    // the binary.
    QCOMPARE(programs,
        binaryStarts ? QStringList({ binary, binary })
                     : QStringList({ binary, fixedTool, fixedTool }));
    for (const FakeLauncher::Call &call : calls) {
        // The fixed locale goes to both programs, but the wrapper's PATH only to the binary. The
        // wrapper gets the base PATH, so nothing of the failed attempt may be left in its
        // environment.
        QCOMPARE(call.environment.value(QStringLiteral("LC_ALL")), QStringLiteral("C.UTF-8"));
        QCOMPARE(call.environment.value(QStringLiteral("PATH")),
            call.program == binary ? QStringLiteral("/usr/bin:/sbin")
                                   : QStringLiteral("/usr/bin:/bin"));
    }
}

// Sets up a QCoreApplication and no display: the prompts are fakes, and the event loop is all that
// the test with waiting workers needs.
QTEST_GUILESS_MAIN(tst_VBoxManageRunner)
#include "tst_VBoxManageRunner.moc"
