#pragma once

#include "MachineRecord.h"

#include <QAnyStringView>
#include <functional>

class SettingsStore;

// The boolean per-machine options as the options menu and the hide button
// show and change them for the selected machines.
class MachineOptionToggles
{
public:
    enum class CheckState { Off = 0, On = 1, Mixed = -1 };

    // The state all selected machines share, Mixed when any two differ, Off
    // with none selected.
    static CheckState checkState(
        const SettingsStore &settings, const MachineRecords &selected, QAnyStringView key);

    // One machine: toggles it. Several: all on unless all are on already,
    // then all off. afterEachMachine runs after each machine's write.
    static void changeSetting(SettingsStore &settings, const MachineRecords &selected,
        QAnyStringView key, const std::function<void()> &afterEachMachine);
};
