#pragma once

#include <QString>

// The VirtualBoxVM stand-in processes: checked by command line before any
// signal, because a recorded pid may have been reused by then.
class StandInProcess
{
public:
    static QString executableName() { return QStringLiteral("VirtualBoxVM"); }
    // A live (not zombie) process whose program is the stand-in.
    static bool isAlive(qint64 pid);
    // SIGTERM when the pid is still a live stand-in; true if it was sent.
    static bool terminate(qint64 pid);
};
