#pragma once

#include "MachineRecord.h"
#include "RegisteredMachine.h"
#include "ToolOutput.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

// How one machine shows in the menu and in Preferences: its state, from the
// registry (inaccessible, saved, aborted) and the running-machines text
// (running, paused), and the title, texts and icon that tell it. Until
// VirtualBox has first said which machines run, a machine that may run is
// unknown, never stopped.
class MachineEntryLook
{
    Q_DECLARE_TR_FUNCTIONS(MachineEntryLook)

public:
    enum class State { NotRunning, Running, Paused, Saved, Aborted, Inaccessible, Unknown };

    State state = State::NotRunning;
    QString title; // the machine's name, unchanged
    QString stateText; // "running", "inaccessible", …
    QString toolTip; // plain text; escape it for a rich-text tooltip
    QString statusTip;
    QString accessibleDescription;
    QString iconName; // a bundle image: "VMRunning", "VMShut", …
    bool enabled = true; // inaccessible machines cannot be chosen
    bool startable = true;

    // runningKnown: the running text is an answer of VirtualBox's, not
    // the nothing of a program that has not asked yet.
    static MachineEntryLook describe(
        const RegisteredMachine &machine, const ToolOutput &running, bool runningKnown = true);
    static State stateOf(
        const RegisteredMachine &machine, const ToolOutput &running, bool runningKnown = true);
    // Running and paused machines are chosen as running ones: switch or stop.
    static bool isOn(State state) { return state == State::Running || state == State::Paused; }
    static QString stateName(State state);
    // "2 of 5 running" (paused ones count as running), for the tray icon's
    // tooltip; "No virtual machines" for none.
    static QString runningCount(const QList<State> &states);
    static QString iconNameOf(State state);
};
