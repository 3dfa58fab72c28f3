/*
 * Reads or changes one option, given by its key, across the selected machines, going to the
 * settings store for each value.
 */
#include "MachineOptionToggles.h"

#include "SettingsStore.h"

MachineOptionToggles::CheckState MachineOptionToggles::checkState(
    const SettingsStore &settings, const MachineRecords &selected, QAnyStringView key)
{
    if (selected.isEmpty())
        return CheckState::Off;
    // Any value but 0 is on, so machines storing 1 and 2 agree and are not Mixed.
    const auto stateOf = [&](const MachineRecord &machine) {
        return settings.machineInt(machine.uuid(), key) != 0 ? CheckState::On : CheckState::Off;
    };
    const CheckState first = stateOf(selected.first());
    for (const MachineRecord &machine : selected) {
        if (stateOf(machine) != first)
            return CheckState::Mixed;
    }
    return first;
}

void MachineOptionToggles::changeSetting(SettingsStore &settings, const MachineRecords &selected,
    QAnyStringView key, const std::function<void()> &afterEachMachine)
{
    if (selected.isEmpty())
        return;
    // Settled before the first write, or machines already changed would sway it. One machine with
    // the option off is enough: 1, 0, 1 turns all on, 1, 1 turns all off.
    bool sharedValue = false;
    if (selected.size() > 1) {
        for (const MachineRecord &machine : selected) {
            if (settings.machineInt(machine.uuid(), key) == 0)
                sharedValue = true;
        }
    }
    for (const MachineRecord &machine : selected) {
        // Read afresh each time: the previous machine's write and the
        // rebuild it caused are to be seen.
        const bool value
            = selected.size() > 1 ? sharedValue : !settings.machineBool(machine.uuid(), key);
        settings.setMachineOption(machine.uuid(), key, value);
        if (afterEachMachine)
            afterEachMachine();
    }
}
