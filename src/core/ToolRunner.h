#pragma once

#include "ToolOutput.h"

#include <QStringList>

// The one road to VBoxManage: arguments in, standard output out ("" when the
// tool cannot be found). Implementations may be called from a worker thread.
class ToolRunner
{
public:
    virtual ~ToolRunner() = default;
    virtual ToolOutput run(const QStringList &arguments) = 0;
};
