/*
 * Finds a machine's name by trying one source after another until one is not empty, with the UUID
 * as the last resort. displayName() only prepares storedName()'s result for showing.
 */
#include "MachineNames.h"

#include "DisplayText.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"

#include <algorithm>

QString MachineNames::displayName(
    const SettingsStore &store, const QString &uuid, const QString &registryName)
{
    return DisplayText::shown(storedName(store, uuid, registryName), DisplayText::Use::Name);
}

QString MachineNames::storedName(
    const SettingsStore &store, const QString &uuid, const QString &registryName)
{
    const QString option = store.machineString(uuid, SettingsKeys::MachineName);
    if (!option.isEmpty())
        return option;
    // A machine known from the menu order alone has no options yet.
    const MachineRecords order = store.machineOrder();
    // The first record with this UUID decides; if its name is empty, registryName is next, not a
    // later record.
    const auto record = std::find_if(order.cbegin(), order.cend(),
        [&](const MachineRecord &machine) { return machine.uuid() == uuid; });
    if (record != order.cend() && !record->name().isEmpty())
        return record->name();
    return registryName.isEmpty() ? uuid : registryName;
}
