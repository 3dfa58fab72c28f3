#include "RunningMachines.h"

#include "ToolOutput.h"

namespace {
const QLatin1StringView startvmOption { "--startvm " };
} // namespace

ToolOutput RunningMachines::runningMachines(ToolRunner &runner)
{
    ToolOutput text = runner.run({ QStringLiteral("list"), QStringLiteral("runningvms") });
    if (!text || !listsAnyMachine(*text))
        return text;
    const ToolOutput listing = runner.run(longListingArguments());
    if (!listing)
        return text;
    const QStringList paused = pausedInListing(*listing);
    if (paused.isEmpty())
        return text;
    if (!text->endsWith(QLatin1Char('\n')))
        text->append(QLatin1Char('\n'));
    for (const QString &uuid : paused)
        text->append(QStringLiteral("#paused {%1}\n").arg(uuid));
    return text;
}

QStringList RunningMachines::longListingArguments()
{
    return { QStringLiteral("list"), QStringLiteral("--long"), QStringLiteral("runningvms") };
}

bool RunningMachines::isPaused(const QString &uuid, const ToolOutput &text)
{
    if (!text || uuid.isEmpty())
        return false;
    const QString line = QStringLiteral("#paused {%1}").arg(uuid.toLower());
    return text->startsWith(line) || text->contains(QLatin1Char('\n') + line);
}

bool RunningMachines::listsAnyMachine(const QString &text)
{
    return text.startsWith(QLatin1Char('"')) || text.contains(QLatin1StringView("\n\""));
}

QStringList RunningMachines::pausedInListing(const QString &longListing)
{
    // Each machine's block starts with "Name:"; its own "UUID:" comes before
    // its "State:". Indented lines (snapshots, devices) are never taken.
    QStringList paused;
    QString uuid;
    bool stateSeen = false;
    const QStringList lines = longListing.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1StringView("Name:"))) {
            uuid.clear();
            stateSeen = false;
        } else if (uuid.isEmpty() && line.startsWith(QLatin1StringView("UUID:"))) {
            uuid = line.mid(5).trimmed().toLower();
        } else if (!stateSeen && line.startsWith(QLatin1StringView("State:"))) {
            stateSeen = true;
            if (!uuid.isEmpty() && line.mid(6).trimmed().startsWith(QLatin1StringView("paused")))
                paused.append(uuid);
        }
    }
    return paused;
}

bool RunningMachines::isRunning(const QString &name, const ToolOutput &text)
{
    if (!text || text->isEmpty())
        return false;
    return text->contains(QLatin1Char('"') + name + QLatin1Char('"'));
}

QStringList RunningMachines::arrayFromString(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

RunningMachines::PidTable RunningMachines::parsePidTable(const QString &processList)
{
    PidTable table;
    const QStringList lines = processList.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(QLatin1StringView("VirtualBoxVM")))
            continue;
        const qsizetype option = line.indexOf(startvmOption);
        if (option < 0)
            continue;
        const qsizetype start = option + startvmOption.size();
        qsizetype end = line.size();
        for (const QLatin1StringView stop : { QLatin1StringView(" --"), startvmOption }) {
            const qsizetype found = line.indexOf(stop, start);
            if (found >= 0 && found < end)
                end = found;
        }
        const QStringList fields = arrayFromString(line);
        table.insert(line.mid(start, end - start), fields.isEmpty() ? QString() : fields.first());
    }
    return table;
}

RunningMachines::PidTable RunningMachines::runningMachinePIDS(
    ProcessLauncher &launcher, const ProcessList &processList)
{
    // A few thousand processes print well under a megabyte, in an instant.
    ProcessLauncher::Limits limits;
    limits.timeLimitMs = 30 * 1000;
    limits.outputCap = 4 * 1024 * 1024;
    const ProcessLauncher::Result result = launcher.run(processList.program, processList.arguments,
        QProcessEnvironment::systemEnvironment(), limits);
    // A list cut short could miss the machine asked for: none is better.
    if (!result.started || result.timedOut || result.outputCapped)
        return {};
    const ToolOutput text = StrictUtf8::decode(result.standardOutput);
    return text ? parsePidTable(*text) : PidTable();
}
