#pragma once

#include "ProcessLauncher.h"

#include <QMutex>
#include <QSet>
#include <atomic>

// ProcessLauncher on QProcess. Safe on any thread: each call owns its own
// QProcess. Standard error is kept in the result (its first and last part
// when long) and also passed on to our own standard error as it arrives. A
// program that runs longer than its time limit, or prints more than the cap
// on standard output, is killed. Each program runs in a process group of its
// own, and is ended with everything it started.
class QProcessLauncher : public ProcessLauncher
{
public:
    QProcessLauncher() = default;
    explicit QProcessLauncher(Limits limits);
    QProcessLauncher(int timeLimitMs, qint64 outputCap);

    Result run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment) override;
    Result run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment, const Limits &limits) override;

    // The application is quitting: every program still running through this
    // launcher is killed with its process group at once, and none starts any
    // more. Safe from any thread.
    void abandon();

private:
    Limits m_limits;
    std::atomic<bool> m_abandoned { false };
    QMutex m_runningMutex;
    QSet<qint64> m_running; // process ids, each its own group's
};
