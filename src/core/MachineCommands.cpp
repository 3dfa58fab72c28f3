/*
 * Turns a machine's stored options and the user's choice into tool arguments, stop actions and
 * messages. The remote desktop and headless options decide both how a local machine starts and
 * whether it counts as windowless, so those two tests must stay in step. The shutdown functions
 * share one table indexed by row number and check the row before they use it.
 */
#include "MachineCommands.h"

#include "SettingsKeys.h"
#include "SettingsStore.h"

#include <QCoreApplication>

namespace {
// The texts stay untranslated here and are translated at each call, since a constexpr table cannot
// hold translated strings.
struct Row
{
    const char *command;
    const char *progress;
    const char *failure;
};

// The row number is also what the settings store as the preset, so reordering the rows would
// change the meaning of saved choices.
constexpr Row rows[ShutdownOption::Count] = {
    { "savestate", QT_TRANSLATE_NOOP("ShutdownOption", "Saving state…"),
        QT_TRANSLATE_NOOP("ShutdownOption", "Failed to save the state of '%1'") },
    { "acpipowerbutton", QT_TRANSLATE_NOOP("ShutdownOption", "Sending shutdown signal…"),
        QT_TRANSLATE_NOOP("ShutdownOption", "Failed to send the shutdown signal to '%1'") },
    { "poweroff", QT_TRANSLATE_NOOP("ShutdownOption", "Powering machine off…"),
        QT_TRANSLATE_NOOP("ShutdownOption", "Failed to power off '%1'") },
};
} // namespace

QStringList StartCommand::startArguments(const SettingsStore &store, const QString &uuid)
{
    QStringList arguments { QStringLiteral("startvm") };
    // Remote desktop wins when both options are set; with neither, no --type is passed.
    if (store.machineBool(uuid, SettingsKeys::RemoteDesktop))
        arguments << QStringLiteral("--type") << QStringLiteral("vrdp");
    else if (store.machineBool(uuid, SettingsKeys::Headless))
        arguments << QStringLiteral("--type") << QStringLiteral("headless");
    arguments << uuid;
    return arguments;
}

// Unlike a local start, this one names a type every time: without remote desktop it is headless,
// whatever the Headless option says.
QStringList StartCommand::remoteStartArguments(
    const SettingsStore &store, const QString &optionsKey, const QString &uuid)
{
    return { QStringLiteral("startvm"), QStringLiteral("--type"),
        store.machineBool(optionsKey, SettingsKeys::RemoteDesktop) ? QStringLiteral("vrdp")
                                                                   : QStringLiteral("headless"),
        uuid };
}

bool StopDecision::isWindowless(const SettingsStore &store, const QString &uuid)
{
    return store.machineBool(uuid, SettingsKeys::RemoteDesktop)
        || store.machineBool(uuid, SettingsKeys::Headless);
}

StopAction StopDecision::decide(bool showStopDialog, bool alternateHeld, bool windowless)
{
    // The alternate key inverts the setting: with the dialog on, holding it switches to the
    // machine, and with the dialog off it brings the dialog up. A windowless machine has no window
    // to switch to, so it gets the dialog either way.
    if (windowless || showStopDialog != alternateHeld)
        return StopAction::ShowStopDialog;
    return StopAction::SwitchToMachine;
}

QList<StopAction> StopDecision::hostMenuChoices(bool showStopDialog, bool windowless)
{
    if (windowless)
        return { StopAction::ShowStopDialog };
    // The plain action comes first and the alternate one second; for a machine with a window the
    // two differ.
    const StopAction first = decide(showStopDialog, false, false);
    const StopAction second = decide(showStopDialog, true, false);
    return { first, second };
}

QString ShutdownOption::commandWord(int row)
{
    return isValidRow(row) ? QString::fromLatin1(rows[row].command) : QString();
}

QString ShutdownOption::progressText(int row)
{
    return isValidRow(row) ? QCoreApplication::translate("ShutdownOption", rows[row].progress)
                           : QString();
}

QString ShutdownOption::failureMessage(int row, const QString &name)
{
    return isValidRow(row)
        ? QCoreApplication::translate("ShutdownOption", rows[row].failure).arg(name)
        : QString();
}

QStringList ShutdownOption::stopArguments(const QString &uuid, int row)
{
    // A bad row gives an empty list, not a controlvm call that lacks its command.
    if (!isValidRow(row))
        return {};
    return { QStringLiteral("controlvm"), uuid, commandWord(row) };
}

int ShutdownOption::presetRow(const SettingsStore &store, const QString &uuid)
{
    // A stored number outside the table, such as 7, falls back to row 0, which saves the state.
    const int stored = store.machineInt(uuid, SettingsKeys::ShutdownOption);
    return isValidRow(stored) ? stored : 0;
}
