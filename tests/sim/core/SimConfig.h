#pragma once

#include <QString>

// Switches a test puts in <state>/config.json to make the simulated
// VirtualBox misbehave the way real installations do. Read at every call.
struct SimConfig
{
    QString failStart; // "", "modern" or "old"
    bool alreadyPausedAnswer = false;
    int alreadyPausedTimes = -1; // -1: no limit
    bool invalidUtf8 = false;
    bool wrapperWarning = false;
    int listDelayMs = 0;
    int controlDelayMs = 0;
    int startDelayMs = 0;

    static QString path(const QString &stateDir);
    static SimConfig load(const QString &stateDir);
};
