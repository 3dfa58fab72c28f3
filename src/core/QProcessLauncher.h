#pragma once

#include "ProcessLauncher.h"

// ProcessLauncher on QProcess. Safe on any thread: each call owns its own
// QProcess. What the program writes on standard error is kept in the result
// and also passed on to our own standard error as it arrives. A program that
// runs longer than the time limit, or prints more than the cap on standard
// output, is killed.
class QProcessLauncher : public ProcessLauncher
{
public:
    // A start with a window and a state save of a large machine take
    // minutes at worst; machine lists and process lists stay far below the cap.
    static constexpr int DefaultTimeLimitMs = 10 * 60 * 1000;
    static constexpr qint64 DefaultOutputCap = 64 * 1024 * 1024;

    explicit QProcessLauncher(
        int timeLimitMs = DefaultTimeLimitMs, qint64 outputCap = DefaultOutputCap);

    Result run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment) override;

private:
    int m_timeLimitMs;
    qint64 m_outputCap;
};
