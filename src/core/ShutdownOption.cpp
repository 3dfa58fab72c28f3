/*
 * Maps the row of a stop choice to its command word and progress text through one table. A row is
 * checked before it is used as an index, so a bad one gives an empty result.
 */
#include "ShutdownOption.h"

#include "SettingsKeys.h"
#include "SettingsStore.h"

#include <QCoreApplication>

namespace {
struct Row
{
    const char *command;
    const char *progress;
};

// The index is what the settings store per machine, so reordering the rows would change the
// meaning of saved choices.
constexpr Row rows[ShutdownOption::Count] = {
    { "savestate", QT_TRANSLATE_NOOP("ShutdownOption", "Saving state…") },
    { "acpipowerbutton", QT_TRANSLATE_NOOP("ShutdownOption", "Sending shutdown signal…") },
    { "poweroff", QT_TRANSLATE_NOOP("ShutdownOption", "Powering machine off…") },
};
} // namespace

QString ShutdownOption::commandWord(int row)
{
    return isValidRow(row) ? QString::fromLatin1(rows[row].command) : QString();
}

QString ShutdownOption::progressText(int row)
{
    return isValidRow(row) ? QCoreApplication::translate("ShutdownOption", rows[row].progress)
                           : QString();
}

QStringList ShutdownOption::stopArguments(const QString &uuid, int row)
{
    if (!isValidRow(row))
        return {};
    return { QStringLiteral("controlvm"), uuid, commandWord(row) };
}

int ShutdownOption::presetRow(const SettingsStore &store, const QString &uuid)
{
    const int stored = store.machineInt(uuid, SettingsKeys::ShutdownOption);
    // A stored 3 or -1 gives 0, save state.
    return isValidRow(stored) ? stored : 0;
}
