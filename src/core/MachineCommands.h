#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class SettingsStore;

// What choosing a machine asks VirtualBox to do: the start command its
// options ask for, whether a running machine is switched to or stopped, and
// the ways to stop it.

// The VBoxManage command line that starts a machine the way its options ask.
namespace StartCommand {
// "startvm" [--type vrdp|headless] uuid; remote desktop wins over headless.
QStringList startArguments(const SettingsStore &store, const QString &uuid);
// On another host nothing can show a window here: headless, or as a
// remote-desktop server when the options (at optionsKey) ask for it.
QStringList remoteStartArguments(
    const SettingsStore &store, const QString &optionsKey, const QString &uuid);
} // namespace StartCommand

enum class StopAction { SwitchToMachine, ShowStopDialog };

// What choosing a running machine does: bring its window forward or ask how
// to stop it.
namespace StopDecision {
// Started headless or as a remote-desktop server: there is no window to
// switch to.
bool isWindowless(const SettingsStore &store, const QString &uuid);
// The alternate click swaps what the stop-dialog option asks for; a
// windowless machine always gets the dialog.
StopAction decide(bool showStopDialog, bool alternateHeld, bool windowless);
// Where the tray's host draws the menu, a click carries no modifier: a
// running machine offers each way it can be chosen, the one a plain click
// gives elsewhere first. A windowless machine has only the dialog.
QList<StopAction> hostMenuChoices(bool showStopDialog, bool windowless);
} // namespace StopDecision

// The ways to stop a machine, by the row of the stop dialog's choice:
// 0 save state, 1 ACPI power button, 2 power off.
namespace ShutdownOption {
inline constexpr int Count = 3;
inline constexpr int AcpiRow = 1;

inline bool isValidRow(int row)
{
    return row >= 0 && row < Count;
}
// The controlvm command word; empty for a row outside 0..2.
QString commandWord(int row);
// The translated text shown while the command runs; empty outside 0..2.
QString progressText(int row);
// The alert's message when the tool refused the stop, naming the machine.
QString failureMessage(int row, const QString &name);
// "controlvm" uuid word; empty for a row outside 0..2 (no such command).
QStringList stopArguments(const QString &uuid, int row);
// The row chosen last for the machine; 0 when none is stored or the stored
// value names no row.
int presetRow(const SettingsStore &store, const QString &uuid);
} // namespace ShutdownOption
