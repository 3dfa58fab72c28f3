/*
 * Chooses between showing a machine's window and asking how to stop it.
 */
#include "StopDecision.h"

#include "SettingsKeys.h"
#include "SettingsStore.h"

bool StopDecision::isWindowless(const SettingsStore &store, const QString &uuid)
{
    return store.machineBool(uuid, SettingsKeys::RemoteDesktop)
        || store.machineBool(uuid, SettingsKeys::Headless);
}

StopAction StopDecision::decide(bool showStopDialog, bool alternateHeld, bool windowless)
{
    // The inequality is an exclusive or: option on with the alternate click gives SwitchToMachine.
    if (windowless || showStopDialog != alternateHeld)
        return StopAction::ShowStopDialog;
    return StopAction::SwitchToMachine;
}
