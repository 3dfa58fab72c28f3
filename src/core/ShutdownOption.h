#pragma once

#include <QString>
#include <QStringList>

class SettingsStore;

// The ways to stop a machine, by the row of the stop dialog's choice:
// 0 save state, 1 ACPI power button, 2 power off.
class ShutdownOption
{
public:
    static constexpr int Count = 3;

    static bool isValidRow(int row) { return row >= 0 && row < Count; }
    // The controlvm command word; empty for a row outside 0..2.
    static QString commandWord(int row);
    // The translated text shown while the command runs; empty outside 0..2.
    static QString progressText(int row);
    // The alert's message when the tool refused the stop, naming the machine.
    static QString failureMessage(int row, const QString &name);
    // "controlvm" uuid word; empty for a row outside 0..2 (no such command).
    static QStringList stopArguments(const QString &uuid, int row);
    // The row chosen last for the machine; 0 when none is stored or the
    // stored value names no row.
    static int presetRow(const SettingsStore &store, const QString &uuid);
};
