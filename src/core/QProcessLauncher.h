#pragma once

#include "ProcessLauncher.h"

// ProcessLauncher on QProcess. Safe on any thread: each call owns its own
// QProcess. What the program writes on standard error is kept in the result
// and also passed on to our own standard error as it arrives.
class QProcessLauncher : public ProcessLauncher
{
public:
    Result run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment) override;
};
