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
    // The guest ignores the power button (firmware with no system, say):
    // the press succeeds and the machine runs on.
    bool guestIgnoresPowerButton = false;
    // A command ("list", "startvm", "controlvm"; "any" for all) that never
    // answers: it sleeps until it is killed.
    QString neverAnswer;
    // A command that floods floodStream ("stdout" or "stderr") with
    // floodBytes before it answers as usual.
    QString flood;
    QString floodStream = QStringLiteral("stdout");
    qint64 floodBytes = 0;

    static QString path(const QString &stateDir);
    static SimConfig load(const QString &stateDir);
};
