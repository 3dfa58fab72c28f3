#pragma once

#include "ProcessLauncher.h"
#include "ToolOutput.h"
#include "ToolRunner.h"

#include <QHash>
#include <QString>
#include <QStringList>

// What runs: the running-machines text from VBoxManage, the running test on
// it, and the table from machine UUID to the pid of its VirtualBoxVM window
// process, read from the process list.
namespace RunningMachines {
using PidTable = QHash<QString, QString>;

// `VBoxManage list runningvms`, the runner's result. That list holds
// paused machines too: when it names any machine, one
// `list --long runningvms` tells which are paused, and a line
// "#paused {uuid}" is added for each (no line of the tool's own list
// starts with "#"), so a pause or resume also changes the text.
ToolOutput runningMachines(ToolRunner &runner);

// The name in double quotes occurs in the text (literal, case-sensitive).
bool isRunning(const QString &name, const ToolOutput &text);
// The text carries the paused line of that UUID.
bool isPaused(const QString &uuid, const ToolOutput &text);
// A line of the tool's own list names a machine.
bool listsAnyMachine(const QString &text);
// The UUIDs whose "State:" reads paused in `list --long runningvms`.
QStringList pausedInListing(const QString &longListing);
QStringList longListingArguments();

// The fields of a text separated by single spaces; empty pieces dropped.
QStringList arrayFromString(const QString &text);

// UUID (what follows "--startvm ") → pid, from VirtualBoxVM lines.
PidTable parsePidTable(const QString &processList);

// The program that lists every process with its pid and whole command
// line; its arguments differ per system.
struct ProcessList
{
    QString program;
    QStringList arguments;
};

// Runs the process list; an empty table when it cannot be run or read.
PidTable runningMachinePIDS(ProcessLauncher &launcher, const ProcessList &processList);
} // namespace RunningMachines
