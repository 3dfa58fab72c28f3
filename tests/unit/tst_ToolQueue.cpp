#include "FakeLauncher.h"
#include "core/ToolQueue.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>

namespace {

// Answers after a pause, noting every run and the thread it ran on.
class SlowRunner : public ToolRunner
{
public:
    ToolOutput run(const QStringList &arguments) override
    {
        // The pause comes before the lock, so ranSoFar() is not held up by a run that is still
        // sleeping.
        QThread::msleep(pauseMs);
        QMutexLocker lock(&m_mutex);
        // Appended before the answer is built: the first run counts 1, so its UUID starts with
        // 00000001, as the first test expects.
        runs.append(arguments);
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ranOnMainThread = true;
        // Each run tells of one more running machine.
        return QStringLiteral("Name: M\nUUID: %1-0947-4143-aa4e-7d180c5eb348\nState: running\n")
            .arg(runs.size(), 8, 10, QLatin1Char('0'));
    }
    QList<QStringList> ranSoFar()
    {
        QMutexLocker lock(&m_mutex);
        return runs;
    }

    unsigned long pauseMs = 200;
    // Guarded by m_mutex while a worker may run; the tests read it directly only once the queue is
    // idle.
    QList<QStringList> runs;
    std::atomic<bool> ranOnMainThread { false };

private:
    QMutex m_mutex;
};

} // namespace

class tst_ToolQueue : public QObject
{
    Q_OBJECT

private slots:
    void fetchesAskedMeanwhileShareOneRun()
    {
        SlowRunner runner;
        FakeLauncher processes;
        processes.answer = {}; // no process list
        ToolQueue queue(runner, processes, {});
        QTemporaryDir dir;
        const QString settings = dir.filePath("VirtualBox.xml");
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        QList<ToolQueue::State> answers;
        bool deliveredOnMainThread = true;
        auto collect = [&](const ToolQueue::State &state) {
            answers.append(state);
            deliveredOnMainThread = deliveredOnMainThread
                && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        queue.fetchState(settings, true, collect);
        queue.fetchState(settings, true, collect);
        // Asked last but answered first: this is answers.at(0), and the two fetches that share the
        // run follow it.
        queue.fetchState(settings, false, collect); // the date alone: no tool run
        QVERIFY(queue.isBusy());
        QTRY_VERIFY(!queue.isBusy());
        QCOMPARE(answers.size(), 3);
        QVERIFY(deliveredOnMainThread);
        QVERIFY(!runner.ranOnMainThread);
        QCOMPARE(runner.runs, QList<QStringList>({ { "list", "--long", "runningvms" } }));
        for (const ToolQueue::State &state : answers)
            QVERIFY(state.modifiedDate.has_value());
        // The date alone does not wait for the slow tool.
        QVERIFY(!answers.at(0).runningFetched);
        QVERIFY(answers.at(1).runningFetched && answers.at(2).runningFetched);
        // The long listing is reduced to one line of UUID and state; the machine's name is
        // dropped.
        QCOMPARE(answers.at(1).running.text,
            ToolOutput(QStringLiteral("{00000001-0947-4143-aa4e-7d180c5eb348} running\n")));
        QCOMPARE(answers.at(2).running.text, answers.at(1).running.text);

        // Once answered, the next fetch runs the tool again.
        queue.fetchState(settings, true, collect);
        QTRY_VERIFY(!queue.isBusy());
        QCOMPARE(runner.runs.size(), 2);
    }

    void runsInOrderOneAfterAnother()
    {
        SlowRunner runner;
        runner.pauseMs = 50;
        FakeLauncher processes;
        processes.answer = {}; // no process list
        ToolQueue queue(runner, processes, {});
        QSignalSpy idle(&queue, &ToolQueue::idle);
        QStringList answered;
        // An unsorted order, so a queue that sorted its commands would be caught.
        for (const QString uuid : { "c", "a", "b" }) {
            queue.runInOrder({ "startvm", uuid },
                [&answered, uuid](const ToolOutput &) { answered.append(uuid); });
        }
        QVERIFY(idle.wait());
        // One signal for three commands: the queue does not report idle between them.
        QCOMPARE(idle.size(), 1);
        QCOMPARE(answered, QStringList({ "c", "a", "b" }));
        QCOMPARE(runner.runs,
            QList<QStringList>({ { "startvm", "c" }, { "startvm", "a" }, { "startvm", "b" } }));
    }

    void destructionWaitsForTheWorkers()
    {
        SlowRunner runner;
        FakeLauncher processes;
        processes.answer = {}; // no process list
        bool delivered = false;
        {
            // The inner scope destroys the queue right after the command is handed over, while the
            // worker still has its 200 ms pause to finish.
            ToolQueue queue(runner, processes, {});
            queue.runInOrder({ "startvm", "x" }, [&](const ToolOutput &) { delivered = true; });
        }
        // The run ended before the queue went; its answer has no one to go to.
        QCOMPARE(runner.ranSoFar().size(), 1);
        // Gives an answer still waiting in the event loop its chance to arrive wrongly.
        QCoreApplication::processEvents();
        QVERIFY(!delivered);
    }
};

QTEST_GUILESS_MAIN(tst_ToolQueue)
#include "tst_ToolQueue.moc"
