#pragma once

#include "core/ProcessLauncher.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <functional>
#include <optional>

// Stands in for process starts: records every run (program, arguments,
// environment and the limits, when given) and answers with `respond`, or
// with `answer` when there is none. Safe to run from worker threads.
class FakeLauncher : public ProcessLauncher
{
public:
    struct Call
    {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        std::optional<Limits> limits; // empty: the 3-argument run
    };

    FakeLauncher() = default;
    // Also writes "run:<arguments>" into a log shared with other fakes.
    explicit FakeLauncher(QStringList *log)
        : m_log(log)
    {
    }

    Result run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment) override
    {
        return record({ program, arguments, environment, std::nullopt });
    }
    Result run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment, const Limits &limits) override
    {
        return record({ program, arguments, environment, limits });
    }

    // A started run that ended with this output and exit code.
    static Result output(const QByteArray &out, int exitCode = 0, const QByteArray &err = {})
    {
        Result result;
        result.started = true;
        result.exitCode = exitCode;
        result.standardOutput = out;
        result.standardError = err;
        return result;
    }

    // Each call's arguments joined by spaces.
    QStringList argumentLines() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList lines;
        for (const Call &call : calls)
            lines << call.arguments.join(QLatin1Char(' '));
        return lines;
    }
    QList<Call> callsSoFar() const
    {
        QMutexLocker lock(&m_mutex);
        return calls;
    }

    QList<Call> calls;
    std::function<Result(const QStringList &arguments)> respond;
    Result answer = output({});

private:
    Result record(const Call &call)
    {
        {
            QMutexLocker lock(&m_mutex);
            calls << call;
            if (m_log)
                *m_log << QStringLiteral("run:") + call.arguments.join(QLatin1Char(' '));
        }
        return respond ? respond(call.arguments) : answer;
    }

    QStringList *m_log = nullptr;
    mutable QMutex m_mutex;
};
