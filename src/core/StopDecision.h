#pragma once

#include <QString>

class SettingsStore;

enum class StopAction { SwitchToMachine, ShowStopDialog };

// What choosing a running machine does: bring its window forward or ask how
// to stop it.
class StopDecision
{
public:
    // Started headless or as a remote-desktop server: there is no window to
    // switch to.
    static bool isWindowless(const SettingsStore &store, const QString &uuid);
    // The alternate click swaps what the stop-dialog option asks for; a
    // windowless machine always gets the dialog.
    static StopAction decide(bool showStopDialog, bool alternateHeld, bool windowless);
};
