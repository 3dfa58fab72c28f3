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

// One `VBoxManage list --long runningvms`: which machines run and which of
// them are paused, from a single tool process. What the caller gets is the
// running-machines text in a form of its own, one line per machine by UUID
// ("{uuid} running" or "{uuid} paused"), so that a pause or resume changes it
// too and no machine's name can make another look running.
struct Listing
{
    enum class Outcome {
        Answered, // text holds the answer (absent: not valid UTF-8)
        Failed, // the tool refused, crashed or was cut short
        ToolMissing, // no tool; the runner has told the user
        Abandoned, // ended as the application quits
    };
    Outcome outcome = Outcome::Answered;
    ToolOutput text;
    bool timedOut = false;
    QString reason; // what went wrong, for the user
    bool answered() const { return outcome == Outcome::Answered; }
};
Listing runningMachines(ToolRunner &runner);
QStringList listingArguments();
// The running-machines text of a listing: blocks of `list --long`, and the
// short form's `"name" {uuid}` lines too.
QString runningText(const QString &listing);

// The machine of this UUID (either letter case) runs, paused or not.
bool isRunning(const QString &uuid, const ToolOutput &text);
bool isPaused(const QString &uuid, const ToolOutput &text);
// A UUID as VirtualBox writes it: 8-4-4-4-12 hexadecimal digits.
bool isUuid(const QString &text);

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
