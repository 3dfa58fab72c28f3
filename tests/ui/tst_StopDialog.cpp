/*
 * Runs a real StopDialog inside its own modal loop and checks what it stores, which command it
 * hands to the tool runner and what the user sees meanwhile. A test passes its checks to runModal
 * as a lambda, which fires once runFor is spinning its event loop. From there shutOK or a click
 * sends the command to a worker thread, and the test's semaphores on BlockingRunner decide when
 * that command arrives and returns. Where the tool's result or an alert matters, OutcomeRunner or
 * a real VBoxManageRunner with fake prompts and launcher takes its place. init and cleanup rebuild
 * the settings file, store and runner around each data row, so no choice leaks between rows.
 */
#include "FakeLauncher.h"
#include "FakePrompts.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/ToolRunner.h"
#include "core/VBoxManageRunner.h"
#include "ui/StopDialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {
const QString uuid = QStringLiteral("623842dc-0947-4143-aa4e-7d180c5eb348");
const QString otherUuid = QStringLiteral("0ac5b1ed-af7d-48ba-85e6-3ba7091d2d35");
// Milliseconds. An upper bound for waits that normally end at once, so a generous value costs time
// only when a check fails.
constexpr int timeout = 5000;

// Records each command and what the store held for its machine at that
// moment, then blocks until the test opens the gate.
class BlockingRunner : public ToolRunner
{
public:
    // Keeps a reference to the store, so the store has to outlive the runner.
    explicit BlockingRunner(SettingsStore &store)
        : m_store(store)
    {
    }

    // Called by the dialog's worker. It records first, announces itself through entered, then
    // sleeps on gate, so a test that has acquired entered knows the record is complete and the
    // tool is still "running".
    ToolOutput run(const QStringList &arguments) override
    {
        {
            // The lock covers the recording alone. Were it still held at gate.acquire(), calls()
            // on the test's thread would block and the gate could never be opened.
            QMutexLocker lock(&m_mutex);
            m_calls << arguments;
            // Argument 1 is the machine in { "controlvm", uuid, word }. Reading the store here,
            // and not after the stop, is what lets a test prove that the choice was saved before
            // the tool started.
            m_storedAtRun = m_store.machineOptions(arguments.value(1))
                                .value(QString(SettingsKeys::ShutdownOption));
            // Blocking here would freeze the test instead of failing it.
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                // entered is not released on this path, so a test should look at ranOnMainThread()
                // first; otherwise it waits out its whole timeout for a command that already
                // returned.
                m_ranOnMainThread = true;
                return QString();
            }
        }
        // One permit for each command that reached the worker. A further successful tryAcquire
        // therefore means a further command.
        entered.release();
        gate.acquire();
        return QString();
    }

    QList<QStringList> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // What the store held for the shutdown option when the latest command began; an invalid
    // QVariant when there was no command or nothing was stored.
    QVariant storedAtRun() const
    {
        QMutexLocker lock(&m_mutex);
        return m_storedAtRun;
    }
    bool ranOnMainThread() const
    {
        QMutexLocker lock(&m_mutex);
        return m_ranOnMainThread;
    }

    // Worker to test: a command has begun.
    QSemaphore entered;
    // Test to worker: the command may return. One release lets one command through, and a release
    // made before the command arrives is kept for it.
    QSemaphore gate;

private:
    SettingsStore &m_store;
    // Guards the three records below, which the worker writes and the test reads. Mutable so that
    // the const getters can lock it.
    mutable QMutex m_mutex;
    QList<QStringList> m_calls;
    QVariant m_storedAtRun;
    bool m_ranOnMainThread = false;
};

// Finds a child by object name and type. Null when either does not match, so the object names in
// the dialog are part of what these tests depend on.
template <typename T> T *part(const StopDialog &dialog, const char *name)
{
    return dialog.findChild<T *>(QLatin1String(name));
}
} // namespace

class tst_StopDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void okStopsWithTheChosenRow_data();
    void okStopsWithTheChosenRow();
    void cancelStoresAndRunsNothing_data();
    void cancelStoresAndRunsNothing();
    void whileStoppingOnlyTheToolEndsTheRun();
    void presetRow_data();
    void presetRow();
    void taskTextShowsTheNameLiterally_data();
    void taskTextShowsTheNameLiterally();
    void destroyedWhileStoppingWaitsForTheWorker();
    void stopThatDidNotTakeIsTold_data();
    void stopThatDidNotTakeIsTold();
    void stopWithTheToolMissingShowsOneAlert_data();
    void stopWithTheToolMissingShowsOneAlert();
    void destroyedWhileTheWorkerWaitsForAnAlert();

private:
    static VBoxManageRunner::Config missingToolConfig(bool somethingThere);
    // Runs the dialog's modal run for uuid with interact inside it. Whatever
    // interact leaves open is ended, so that a failed check cannot hang the
    // test. True when interact passed and runFor returned.
    bool runModal(StopDialog &dialog, const std::function<void()> &interact,
        const QString &machine = uuid, bool paused = false,
        const QString &registryName = QString());

    // Declared in order of dependence: the store's file lies in the directory, and the runner
    // refers to the store. Destruction in reverse order keeps each one valid for its user.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<BlockingRunner> m_runner;
};

// Qt Test calls this before each test function and again for each data row, so every row starts
// with an empty directory and a newly opened store.
void tst_StopDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = SettingsStore::openJsonFile(m_dir->filePath(QStringLiteral("ostrel.json")));
    QVERIFY(m_store);
    m_runner = std::make_unique<BlockingRunner>(*m_store);
}

void tst_StopDialog::cleanup()
{
    // The runner goes before the store it refers to, and the directory last, once the store no
    // longer uses the file in it.
    m_runner.reset();
    m_store.reset();
    m_dir.reset();
}

bool tst_StopDialog::runModal(StopDialog &dialog, const std::function<void()> &interact,
    const QString &machine, bool paused, const QString &registryName)
{
    // A failing QVERIFY inside the lambda returns from the lambda alone. The outcome has to travel
    // out through this flag, and callers must check the returned value to stop the test function
    // as well.
    bool passed = false;
    // Armed before runFor because that call blocks until the dialog closes. The zero timer fires
    // from the dialog's own event loop, when the dialog is already up.
    QTimer::singleShot(0, &dialog, [&] {
        interact();
        // Taken before the tidying below, so it tells about interact alone.
        passed = !QTest::currentTestFailed();
        // Still stopping means a check gave up before opening the gate. The worker is let go and
        // its end awaited first, because a stopping dialog refuses to close and runFor would not
        // return.
        if (dialog.isStopping()) {
            m_runner->gate.release();
            if (!QTest::qWaitFor([&] { return !dialog.isStopping(); }, timeout))
                qWarning("the stop did not finish");
        }
        // Covers an interact that failed before it dismissed the dialog.
        if (dialog.isVisible())
            dialog.done(QDialog::Rejected);
    });
    dialog.runFor(machine, paused, registryName);
    return passed;
}

void tst_StopDialog::okStopsWithTheChosenRow_data()
{
    // Row is the button's id and also the value stored for the machine; word is what follows the
    // UUID in the controlvm command; progress is the text shown while it runs. One row confirms
    // with the Return key in place of a click on OK.
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("returnKey");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("progress");

    QTest::newRow("save state, Return key")
        << 0 << true << "savestate" << QStringLiteral("Saving state\u2026");
    QTest::newRow("ACPI power button")
        << 1 << false << "acpipowerbutton" << QStringLiteral("Sending shutdown signal\u2026");
    QTest::newRow("power off") << 2 << false << "poweroff"
                               << QStringLiteral("Powering machine off\u2026");
}

// Follows one stop from opening to closing: the idle layout, the click, the state while the worker
// is held at the gate, then the state after it is let go. A second run of the same dialog checks
// that the choice was kept.
void tst_StopDialog::okStopsWithTheChosenRow()
{
    QFETCH(int, row);
    QFETCH(bool, returnKey);
    QFETCH(QString, word);
    QFETCH(QString, progress);
    m_store->setMachineOption(uuid, SettingsKeys::MachineName, QStringLiteral("Debian 12"));
    StopDialog dialog(*m_store, *m_runner);
    auto *ok = part<QPushButton>(dialog, "shutOKButton");
    auto *cancel = part<QPushButton>(dialog, "shutCancelButton");
    auto *matrix = part<QWidget>(dialog, "radioMatrix");
    auto *text = part<QLabel>(dialog, "progressText");
    auto *indicator = part<QProgressBar>(dialog, "progressIndicator");
    auto *rows = dialog.findChild<QButtonGroup *>();
    QVERIFY(ok && cancel && matrix && text && indicator && rows);
    QSignalSpy hide(&dialog, &StopDialog::applicationHideRequested);
    // Starts as true so that the final check also fails when the signal never comes. The lambda
    // samples visibility at the moment of the signal, which shows that the dialog closes before
    // the application is asked to hide.
    bool visibleAtHide = true;
    connect(&dialog, &StopDialog::applicationHideRequested, this,
        [&] { visibleAtHide = dialog.isVisible(); });

    const bool passed = runModal(dialog, [&] {
        QVERIFY(dialog.isVisible());
        QVERIFY(text->isHidden() && indicator->isHidden());
        // No empty band above the buttons: they follow right below what is
        // shown above them; the hidden progress keeps its place in their row.
        auto *note = part<QWidget>(dialog, "pausedNote");
        // The gap is measured from the lowest thing shown. If the hidden progress had a row of its
        // own above the buttons, the gap would be at least the indicator's height.
        const QWidget *above = note && !note->isHidden() ? note : matrix;
        const int gap = ok->geometry().top() - above->geometry().bottom();
        QVERIFY2(gap < indicator->sizeHint().height(), qPrintable(QString::number(gap)));
        // Taken while idle and compared once the progress is visible.
        const QSize idleSize = dialog.size();
        rows->button(row)->click();
        if (returnKey)
            QTest::keyClick(&dialog, Qt::Key_Return);
        else
            ok->click();
        QVERIFY(!m_runner->ranOnMainThread());
        // Blocks the main thread without running events, so the command can only arrive from
        // another thread.
        QVERIFY(m_runner->entered.tryAcquire(1, timeout));
        QCOMPARE(
            m_runner->calls(), QList<QStringList> { QStringList({ "controlvm", uuid, word }) });
        // The row was written before the tool started, not after it succeeded.
        QCOMPARE(m_runner->storedAtRun(), QVariant(row));
        QVERIFY(dialog.isStopping());
        QCOMPARE(dialog.currentVM(), uuid);
        QVERIFY(text->isVisible());
        QCOMPARE(text->text(), progress);
        QVERIFY(indicator->isVisible());
        // A maximum of 0, with the minimum at 0 too, is Qt's busy indicator: the tool reports no
        // percentage.
        QCOMPARE(indicator->maximum(), 0);
        // Shown in the buttons' row, and the dialog does not jump.
        QVERIFY(qAbs(indicator->geometry().center().y() - ok->geometry().center().y())
            <= ok->height() / 2);
        QCOMPARE(dialog.size(), idleSize);
        QVERIFY(!ok->isEnabled() && !cancel->isEnabled() && !matrix->isEnabled());
        // The main thread keeps running its events while the tool runs.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, timeout);
        QVERIFY(dialog.isVisible());
        // The hide request belongs to the finished stop, not to the click on OK.
        QCOMPARE(hide.count(), 0);

        m_runner->gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), timeout);
    });
    QVERIFY(passed);
    QVERIFY(!dialog.isStopping());
    // The same dialog object is used again, so the locked controls and the progress must be back
    // in their idle state.
    QVERIFY(ok->isEnabled() && cancel->isEnabled() && matrix->isEnabled());
    QVERIFY(text->isHidden() && indicator->isHidden());
    QCOMPARE(hide.count(), 1);
    QVERIFY(!visibleAtHide);
    QCOMPARE(m_store->machineInt(uuid, SettingsKeys::ShutdownOption), row);

    // The next dialog for the machine opens on the row chosen last.
    QVERIFY(runModal(dialog, [&] {
        QCOMPARE(rows->checkedId(), row);
        cancel->click();
    }));
    // Still the one command from the first run: reopening and cancelling adds none.
    QCOMPARE(m_runner->calls().size(), 1);
}

void tst_StopDialog::cancelStoresAndRunsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close button") << "close";
}

// The three ways out must behave alike. Each has to close the dialog at once, within the same
// call, since the visibility check follows without running events.
void tst_StopDialog::cancelStoresAndRunsNothing()
{
    QFETCH(QString, how);
    StopDialog dialog(*m_store, *m_runner);
    QSignalSpy hide(&dialog, &StopDialog::applicationHideRequested);

    QVERIFY(runModal(dialog, [&] {
        QVERIFY(dialog.isVisible());
        // Moves the choice away from the preset row 0 first. Without a change, a dialog that
        // wrongly stored on cancel could be harder to tell from one that did not.
        dialog.findChild<QButtonGroup *>()->button(2)->click();
        if (how == "cancel")
            part<QPushButton>(dialog, "shutCancelButton")->click();
        else if (how == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
    }));
    QVERIFY(m_runner->calls().isEmpty());
    QVERIFY(!m_store->machineOptions(uuid).contains(QString(SettingsKeys::ShutdownOption)));
    QCOMPARE(hide.count(), 0);
    QVERIFY(!dialog.isStopping());
}

// While the worker is held at the gate, the user's ways to close, confirm or redirect the dialog
// are tried one after another. None may change the machine, start a second command or end the run.
void tst_StopDialog::whileStoppingOnlyTheToolEndsTheRun()
{
    StopDialog dialog(*m_store, *m_runner);
    QSignalSpy hide(&dialog, &StopDialog::applicationHideRequested);

    const bool passed = runModal(dialog, [&] {
        dialog.shutOK();
        QVERIFY(m_runner->entered.tryAcquire(1, timeout));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.close());
        dialog.shutCancel();
        dialog.shutOK();
        // Another machine chosen from the tray meanwhile changes nothing.
        dialog.runFor(otherUuid);
        QCOMPARE(dialog.currentVM(), uuid);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.isStopping());
        // A second command would have released entered again. The 50 ms give a wrongly started
        // worker time to show up; the call count below confirms it.
        QVERIFY(!m_runner->entered.tryAcquire(1, 50));
        QCOMPARE(m_runner->calls().size(), 1);

        m_runner->gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), timeout);
    });
    QVERIFY(passed);
    QCOMPARE(hide.count(), 1);
    // Nothing was stored for the machine, so the preset row 0 gives savestate. The otherUuid never
    // appears in a command.
    QCOMPARE(
        m_runner->calls(), QList<QStringList> { QStringList({ "controlvm", uuid, "savestate" }) });
}

// Answers every stop with one outcome.
class OutcomeRunner : public ToolRunner
{
public:
    explicit OutcomeRunner(Outcome outcome)
        : m_outcome(std::move(outcome))
    {
    }
    // Both entry points answer from the same stored outcome and return at once, without a gate, so
    // the stop may finish as soon as events run.
    ToolOutput run(const QStringList &) override { return m_outcome.output; }
    Outcome runForOutcome(const QStringList &) override { return m_outcome; }

private:
    Outcome m_outcome;
};

// An outcome has failed set in all three rows; timedOut and abandoned decide what the user is
// told. An empty informative text stands for no alert at all.
void tst_StopDialog::stopThatDidNotTakeIsTold_data()
{
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<bool>("abandoned");
    QTest::addColumn<QString>("informative"); // empty: no alert
    QTest::newRow("refused") << false << false << "VirtualBox refused the command.";
    QTest::newRow("ended at its time limit")
        << true << false << "VirtualBox did not finish the command in time; Ostrel ended it.";
    // Quitting ended it: nothing to tell on the way out.
    QTest::newRow("abandoned") << false << true << QString();
}

void tst_StopDialog::stopThatDidNotTakeIsTold()
{
    QFETCH(bool, timedOut);
    QFETCH(bool, abandoned);
    QFETCH(QString, informative);
    ToolRunner::Outcome outcome;
    outcome.failed = true;
    outcome.timedOut = timedOut;
    outcome.abandoned = abandoned;
    // The same text is set for each row, although it speaks of a time limit. It serves to check
    // that the alert passes standardError on unchanged as its details.
    outcome.standardError
        = QStringLiteral("VBoxManage controlvm did not finish within 600 seconds");
    // Runner and prompts are declared before the dialog and so destroyed after it; the dialog
    // refers to both, and its worker uses the runner.
    OutcomeRunner runner(outcome);
    FakePrompts prompts;
    StopDialog dialog(*m_store, runner);
    dialog.setPrompts(&prompts);
    QVERIFY(runModal(dialog, [&] {
        dialog.shutOK();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), timeout);
    }));
    // For the abandoned row the dialog still has to close, which runModal has verified by now;
    // only the alert is absent.
    if (informative.isEmpty()) {
        QVERIFY(prompts.alerts.isEmpty());
        return;
    }
    QCOMPARE(prompts.alerts.size(), 1);
    QCOMPARE(prompts.alerts.at(0).informative, informative);
    QCOMPARE(prompts.alerts.at(0).details, outcome.standardError);
}

// Settings for a real VBoxManageRunner that can't get hold of its tool. File lookups go through
// the injected fileExists, so the result does not depend on whether VirtualBox is installed on the
// machine running the test.
VBoxManageRunner::Config tst_StopDialog::missingToolConfig(bool somethingThere)
{
    VBoxManageRunner::Config config;
    config.fixedToolPath = QStringLiteral("/usr/bin/VBoxManage");
    config.defaultApplicationFolder = QStringLiteral("/usr/lib/virtualbox");
    config.toolInFolder = { QStringLiteral("VBoxManage") };
    // Something there that cannot be started, or nothing at all.
    config.fileExists = [somethingThere](const QString &path) {
        return somethingThere && path == QLatin1String("/usr/bin/VBoxManage");
    };
    config.lcAll = QStringLiteral("C.UTF-8");
    return config;
}

void tst_StopDialog::stopWithTheToolMissingShowsOneAlert_data()
{
    QTest::addColumn<bool>("somethingThere");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("not startable") << true << QStringList { "Missing command line tools" };
    // Going on without VirtualBox at the locate alert: nothing more is said.
    QTest::newRow("not found") << false
                               << QStringList { "Failed to find the VirtualBox application" };
}

// The runner told the user already: no "failed to save" alert follows, and
// the stop completes (the dialog closes, the application hides).
void tst_StopDialog::stopWithTheToolMissingShowsOneAlert()
{
    QFETCH(bool, somethingThere);
    QFETCH(QStringList, messages);
    // Shared by the runner and the dialog, so the message list holds the alerts of both in one
    // place. A second alert from the dialog would make it longer than the single expected entry.
    FakePrompts prompts;
    // The prepared reply for an alert that asks something, here the one about VirtualBox not being
    // found.
    prompts.answers = { UserPrompts::Answer::Alternate };
    FakeLauncher launcher;
    launcher.answer = ProcessLauncher::Result(); // never started
    VBoxManageRunner runner(*m_store, prompts, launcher, missingToolConfig(somethingThere));
    StopDialog dialog(*m_store, runner);
    dialog.setPrompts(&prompts);
    QSignalSpy hidden(&dialog, &StopDialog::applicationHideRequested);
    QSignalSpy finished(&dialog, &StopDialog::stopFinished);
    QVERIFY(runModal(dialog, [&] {
        dialog.shutOK();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), timeout);
    }));
    QCOMPARE(prompts.messages(), messages);
    // One stopFinished and one hide request: a stop whose tool could not run still completes
    // exactly once.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(hidden.size(), 1);
    QVERIFY(!dialog.isStopping());
}

// The application ends while the stop's worker waits for the main thread
// to show its alert: destroying the dialog must not wait for an answer the
// main thread, busy destroying it, would never give.
void tst_StopDialog::destroyedWhileTheWorkerWaitsForAnAlert()
{
    // Declared before the runner and the dialog, so that the fakes are still alive while the
    // dialog's worker is being ended.
    FakePrompts prompts;
    FakeLauncher launcher;
    VBoxManageRunner runner(*m_store, prompts, launcher, missingToolConfig(false));
    auto dialog = std::make_unique<StopDialog>(*m_store, runner);
    // A first run, cancelled at once, gives the dialog its machine. shutOK can then be called with
    // no modal loop running, so nothing delivers events until the test asks for it.
    QVERIFY(runModal(*dialog, [&] { dialog->shutCancel(); }));
    dialog->shutOK();
    // Holds whatever the worker has done so far: its end is reported through the event loop, which
    // has not run.
    QVERIFY(dialog->isStopping());
    QElapsedTimer clock;
    clock.start();
    dialog.reset(); // no events run: the alert's hand-over stays unanswered
    // Far above what a prompt shutdown takes, and enough to tell it from one that sits waiting for
    // the alert's answer.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Delivers whatever is still queued. An alert that was posted before the dialog died must not
    // appear now, and no process may have been started.
    QCoreApplication::processEvents();
    QVERIFY(prompts.alerts.isEmpty());
    QVERIFY(launcher.calls.isEmpty());
}

// An invalid QVariant means nothing is written to the store. The value 5 is stored but matches no
// button, so the dialog has to fall back to row 0.
void tst_StopDialog::presetRow_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");

    QTest::newRow("nothing stored") << QVariant() << 0;
    QTest::newRow("ACPI") << QVariant(1) << 1;
    QTest::newRow("power off") << QVariant(2) << 2;
    QTest::newRow("no such row") << QVariant(5) << 0;
}

void tst_StopDialog::presetRow()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    if (stored.isValid())
        m_store->setMachineOption(uuid, SettingsKeys::ShutdownOption, stored);
    StopDialog dialog(*m_store, *m_runner);
    auto *rows = dialog.findChild<QButtonGroup *>();
    QVERIFY(rows);
    // A previous choice in the dialog must not carry over.
    rows->button(expected == 2 ? 1 : 2)->click();

    QVERIFY(runModal(dialog, [&] {
        QCOMPARE(rows->checkedId(), expected);
        // Counts the buttons themselves as well, since checkedId() alone would not reveal a second
        // one left checked.
        int checked = 0;
        for (auto *button : rows->buttons())
            checked += button->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
        dialog.shutCancel();
    }));
}

// The machine is named, never shown by its UUID while any name is known
// (its options, the stored order, VirtualBox's files), as plain text; a
// paused machine is told as paused, with a note on the power button.
void tst_StopDialog::taskTextShowsTheNameLiterally_data()
{
    QTest::addColumn<QVariant>("name"); // in the machine's options
    QTest::addColumn<QString>("orderName"); // in the stored order
    QTest::addColumn<QString>("registryName"); // from VirtualBox's files
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("expected");

    // The rows leave out one source of the name after another: options, then stored order, then
    // VirtualBox's files, and finally the UUID. The markup rows expect the name back character for
    // character, tags and entities included.
    QTest::newRow("plain") << QVariant("Debian 12") << QString() << QString() << false
                           << "'Debian 12' is currently running";
    QTest::newRow("markup") << QVariant("<b>&amp;</b>") << QString() << QString() << false
                            << "'<b>&amp;</b>' is currently running";
    const QString hostile
        = "<h1>Big</h1> <a href=\"file:///etc/passwd\">x</a> &amp; <img src=\"/x.png\">";
    QTest::newRow("heading, link, image") << QVariant(hostile) << QString() << QString() << false
                                          << "'" + hostile + "' is currently running";
    QTest::newRow("options win") << QVariant("Options") << "Order"
                                 << "Files" << false << "'Options' is currently running";
    QTest::newRow("no options: the stored order")
        << QVariant() << "Order"
        << "Files" << false << "'Order' is currently running";
    QTest::newRow("known from VirtualBox's files alone")
        << QVariant() << QString() << "Files" << false << "'Files' is currently running";
    QTest::newRow("no name anywhere: the UUID")
        << QVariant() << QString() << QString() << false << "'" + uuid + "' is currently running";
    QTest::newRow("paused") << QVariant("Debian 12") << QString() << QString() << true
                            << "'Debian 12' is currently paused";
}

void tst_StopDialog::taskTextShowsTheNameLiterally()
{
    QFETCH(QVariant, name);
    QFETCH(QString, orderName);
    QFETCH(QString, registryName);
    QFETCH(bool, paused);
    QFETCH(QString, expected);
    if (name.isValid())
        m_store->setMachineOption(uuid, SettingsKeys::MachineName, name);
    // The machine is second in the order, so a lookup that took the first record instead of
    // matching the UUID would show "Another".
    if (!orderName.isEmpty())
        m_store->setMachineOrder(
            { MachineRecord("Another", otherUuid), MachineRecord(orderName, uuid) });
    StopDialog dialog(*m_store, *m_runner);
    auto *task = part<QLabel>(dialog, "taskText");
    auto *note = part<QLabel>(dialog, "pausedNote");
    auto *rows = dialog.findChild<QButtonGroup *>();
    QVERIFY(task && note && rows);

    QVERIFY(runModal(
        dialog,
        [&] {
            QCOMPARE(task->text(), expected);
            // PlainText must be set explicitly: QLabel's default AutoText would guess from the
            // content and render the markup rows as rich text.
            QCOMPARE(task->textFormat(), Qt::PlainText);
            // The note shows with the power button alone, for a paused machine.
            for (int row : { 0, 1, 2, 0 }) {
                rows->button(row)->click();
                QCOMPARE(note->isVisible(), paused && row == 1);
            }
            dialog.shutCancel();
        },
        uuid, paused, registryName));
}

void tst_StopDialog::destroyedWhileStoppingWaitsForTheWorker()
{
    auto dialog = std::make_unique<StopDialog>(*m_store, *m_runner);
    // Leaves the dialog with its machine but closed, so the stop below runs without a modal loop
    // and its end is not handled before the dialog is destroyed.
    QVERIFY(runModal(*dialog, [&] { dialog->shutCancel(); }));
    dialog->shutOK();
    // Makes sure the worker is really inside the command, not merely about to start.
    QVERIFY(m_runner->entered.tryAcquire(1, timeout));
    // Has to come before the reset. The destructor waits for the worker, and this thread is the
    // one that opens the gate, so the other order would deadlock.
    m_runner->gate.release();
    dialog.reset(); // joins; the hand-over it posted dies with it
    // Gives a leftover event the chance to reach the destroyed dialog, which would show here.
    QCoreApplication::processEvents();
    QCOMPARE(m_runner->calls().size(), 1);
}

QTEST_MAIN(tst_StopDialog)
#include "tst_StopDialog.moc"
