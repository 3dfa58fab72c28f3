#pragma once

#include "ToolOutput.h"

#include <QStringList>

// The one road to VBoxManage: arguments in, standard output out ("" when the
// tool cannot be found). Implementations may be called from a worker thread.
class ToolRunner
{
public:
    // A run with what tells whether the tool refused: a non-zero exit
    // status, a crash, or "ERROR:" on standard output (older versions).
    struct Outcome
    {
        ToolOutput output;
        bool failed = false;
        bool timedOut = false; // ended by its time limit
        bool abandoned = false; // ended as the application quits: nothing to tell
        bool toolMissing = false; // no tool to run; the user has been told
        QString standardError;
    };

    virtual ~ToolRunner() = default;
    virtual ToolOutput run(const QStringList &arguments) = 0;
    // The application is leaving: runs under way end soon and wait for
    // nothing on the main thread.
    virtual void abandon() { }
    // Runners that see only standard output can tell only "ERROR:".
    virtual Outcome runForOutcome(const QStringList &arguments)
    {
        Outcome outcome;
        outcome.output = run(arguments);
        outcome.failed = outcome.output && outcome.output->contains(QLatin1StringView("ERROR:"));
        return outcome;
    }
};
