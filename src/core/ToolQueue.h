#pragma once

#include "MenuRefresh.h"
#include "ProcessLauncher.h"
#include "RunningMachines.h"
#include "ToolOutput.h"
#include "ToolRunner.h"

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <utility>

// Runs VirtualBox's tool, the process list and reads of others' files on
// worker threads, so the thread that owns the queue (the UI thread) never
// waits; each result is handed back to that thread. Machine starts run one
// after another in the order asked; a state fetch asked while one runs
// shares its answer.
class ToolQueue : public QObject
{
    Q_OBJECT

public:
    struct State
    {
        bool runningFetched = false;
        RunningMachines::Listing running; // when fetched
        MenuRefresh::Date modifiedDate; // of the settings file
    };

    ToolQueue(ToolRunner &runner, ProcessLauncher &launcher,
        RunningMachines::ProcessList processList, QObject *parent = nullptr);
    // Waits for the workers: no run outlives the queue.
    ~ToolQueue() override;

    // The settings file's date and, with withRunning, the running-machines
    // text. At most one fetch of each kind runs; callers while it runs get
    // its answer.
    void fetchState(
        const QString &settingsPath, bool withRunning, std::function<void(const State &)> done);
    // Runs the tool after every run asked before it through here has ended.
    void runInOrder(const QStringList &arguments, std::function<void(const ToolOutput &)> done);
    void fetchPidTable(std::function<void(const RunningMachines::PidTable &)> done);

    // Any work that may block (reading files), its result handed back.
    template <typename Result>
    void inBackground(std::function<Result()> work, std::function<void(const Result &)> done)
    {
        post<Result>(m_pool, std::move(work), std::move(done));
    }

    // A job runs or waits, or its result is not handed back yet.
    bool isBusy() const { return m_jobs > 0; }

signals:
    void idle();

private:
    template <typename Result>
    void post(
        QThreadPool &pool, std::function<Result()> work, std::function<void(const Result &)> done)
    {
        ++m_jobs;
        pool.start([this, work = std::move(work), done = std::move(done)] {
            const Result result = work();
            QMetaObject::invokeMethod(
                this, [this, result, done] { finish([&] { done(result); }); },
                Qt::QueuedConnection);
        });
    }
    void finish(const std::function<void()> &deliver);

    ToolRunner &m_runner;
    ProcessLauncher &m_launcher;
    const RunningMachines::ProcessList m_processList;
    QThreadPool m_pool;
    QThreadPool m_inOrder;
    QList<std::function<void(const State &)>> m_stateWaiters[2];
    int m_jobs = 0;
    bool m_closing = false;
};
