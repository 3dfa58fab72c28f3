/*
 * Builds the startvm argument list from two per-machine settings.
 */
#include "StartCommand.h"

#include "SettingsKeys.h"
#include "SettingsStore.h"

QStringList StartCommand::startArguments(const SettingsStore &store, const QString &uuid)
{
    QStringList arguments { QStringLiteral("startvm") };
    if (store.machineBool(uuid, SettingsKeys::RemoteDesktop))
        arguments << QStringLiteral("--type") << QStringLiteral("vrdp");
    else if (store.machineBool(uuid, SettingsKeys::Headless))
        arguments << QStringLiteral("--type") << QStringLiteral("headless");
    // The UUID must stay last: VBoxManageRunner takes the final argument as the machine to name in
    // its failed-start alert.
    arguments << uuid;
    return arguments;
}
