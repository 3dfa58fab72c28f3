#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

// Runs one program with an argument list (never through a shell), reads its
// output to the end and waits for it. A seam so tests can stand in for it.
class ProcessLauncher
{
public:
    struct Result
    {
        bool started = false;
        bool crashed = false;
        int exitCode = 0;
        QByteArray standardOutput;
        QByteArray standardError;
        // Ended by the launcher: it ran too long or printed too much.
        bool timedOut = false;
        bool outputCapped = false;
        // Standard error beyond the cap was left out between its first and
        // last part; the cut is marked in standardError.
        bool errorCut = false;
        // Ended, or never started, because the application is quitting.
        bool abandoned = false;
    };

    // What a run may take: time, standard output, and how much of standard
    // error is kept (its first and last part).
    struct Limits
    {
        int timeLimitMs = 10 * 60 * 1000;
        qint64 outputCap = 64 * 1024 * 1024;
        qint64 errorPartBytes = 8 * 1024;
    };

    virtual ~ProcessLauncher() = default;
    virtual Result run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment)
        = 0;
    // Stand-ins may ignore the limits.
    virtual Result run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment, const Limits &limits)
    {
        Q_UNUSED(limits);
        return run(program, arguments, environment);
    }
};
