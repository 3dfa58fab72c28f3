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
    };

    virtual ~ProcessLauncher() = default;
    virtual Result run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment)
        = 0;
};
