/*
 * Queues work on the main thread's event loop and lets the worker sleep until it has run or
 * abandon() cancels the wait. Worker and queued call share one Pending per wait; m_pending lists
 * those abandon() has to wake. Where both locks are held, m_mutex is taken before the Pending's
 * own mutex.
 */
#include "MainThreadHandover.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

struct MainThreadHandover::Pending
{
    QMutex mutex;
    QWaitCondition changed;
    bool finished = false;
    bool cancelled = false;
};

bool MainThreadHandover::isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void MainThreadHandover::abandon()
{
    m_abandoned = true;
    QMutexLocker lock(&m_mutex);
    for (const std::shared_ptr<Pending> &pending : std::as_const(m_pending)) {
        QMutexLocker pendingLock(&pending->mutex);
        pending->cancelled = true;
        pending->changed.wakeAll();
    }
}

bool MainThreadHandover::waitFor(std::function<void()> work)
{
    auto pending = std::make_shared<Pending>();
    {
        QMutexLocker lock(&m_mutex);
        // Checked under the lock abandon() takes: no waiter is missed.
        if (m_abandoned)
            return false;
        m_pending.append(pending);
    }
    // The posted call holds only the shared state and the work: it may run
    // after this worker has given up waiting.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pending, work = std::move(work)] {
            {
                QMutexLocker lock(&pending->mutex);
                if (pending->cancelled)
                    return;
            }
            // Runs unlocked, so abandon() can release the worker while the work is still going.
            work();
            QMutexLocker lock(&pending->mutex);
            pending->finished = true;
            pending->changed.wakeAll();
        },
        Qt::QueuedConnection);
    bool finished = false;
    {
        QMutexLocker lock(&pending->mutex);
        // A wait may wake without cause, so both flags are looked at again each time.
        while (!pending->finished && !pending->cancelled)
            pending->changed.wait(&pending->mutex);
        // Finished wins when both flags are set: a result that arrived is still delivered.
        finished = pending->finished;
    }
    QMutexLocker lock(&m_mutex);
    m_pending.removeOne(pending);
    return finished;
}
