#include "ToolQueue.h"

#include <QCoreApplication>

ToolQueue::ToolQueue(ToolRunner &runner, ProcessLauncher &launcher,
    RunningMachines::ProcessList processList, QObject *parent)
    : QObject(parent)
    , m_runner(runner)
    , m_launcher(launcher)
    , m_processList(std::move(processList))
{
    // A hung tool run must not hold up the file reads and the process list.
    m_pool.setMaxThreadCount(4);
    m_inOrder.setMaxThreadCount(1);
}

ToolQueue::~ToolQueue()
{
    // A worker may be waiting for an alert on this thread (at the end of a
    // session, say): keep answering while waiting, but hand back nothing.
    m_closing = true;
    while (!m_inOrder.waitForDone(10) || !m_pool.waitForDone(10)) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
}

void ToolQueue::fetchState(
    const QString &settingsPath, bool withRunning, std::function<void(const State &)> done)
{
    QList<std::function<void(const State &)>> &waiters = m_stateWaiters[withRunning ? 1 : 0];
    waiters.append(std::move(done));
    if (waiters.size() > 1)
        return;
    post<State>(
        m_pool,
        [this, settingsPath, withRunning] {
            State state;
            state.modifiedDate = MenuRefresh::modificationDate(settingsPath);
            if (withRunning) {
                state.running = RunningMachines::runningMachines(m_runner);
                state.runningFetched = true;
            }
            return state;
        },
        [this, withRunning](const State &state) {
            // A waiter may open a modal dialog whose event loop lets the
            // next fetch start and finish: it collects its own waiters.
            const auto waiters = std::exchange(m_stateWaiters[withRunning ? 1 : 0], {});
            for (const auto &waiter : waiters)
                waiter(state);
        });
}

void ToolQueue::runInOrder(
    const QStringList &arguments, std::function<void(const ToolOutput &)> done)
{
    post<ToolOutput>(
        m_inOrder, [this, arguments] { return m_runner.run(arguments); }, std::move(done));
}

void ToolQueue::fetchPidTable(std::function<void(const RunningMachines::PidTable &)> done)
{
    post<RunningMachines::PidTable>(
        m_pool, [this] { return RunningMachines::runningMachinePIDS(m_launcher, m_processList); },
        std::move(done));
}

void ToolQueue::finish(const std::function<void()> &deliver)
{
    // Counted as done before the hand-over, which may run a modal dialog.
    --m_jobs;
    if (m_closing)
        return;
    deliver();
    if (m_jobs == 0)
        emit idle();
}
