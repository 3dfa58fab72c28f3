/*
 * Forwards to the shared command rules, with the plain UUID serving as the key of the machine's
 * options.
 */
#include "LocalMachineSource.h"

#include "MachineCommands.h"

QStringList LocalMachineSource::startArguments(
    const SettingsStore &store, const QString &uuid) const
{
    return StartCommand::startArguments(store, uuid);
}

bool LocalMachineSource::isWindowless(const SettingsStore &store, const QString &uuid) const
{
    return StopDecision::isWindowless(store, uuid);
}
