/*
 * Reduces what VirtualBox and the process list print to two simple lookups: a text with one line
 * per running machine, and a table from machine to pid. runningMachines() runs the tool and has
 * runningText() rewrite its answer; isRunning() and isPaused() then search that text, so they rely
 * on its exact line form, lower-case UUIDs and closing newlines included. The pid table comes from
 * a process run of its own and shares nothing with that text.
 */
#include "RunningMachines.h"

#include "ToolOutput.h"

namespace {
// The closing space belongs to the match, so the machine's identifier starts right after it.
const QLatin1StringView startvmOption { "--startvm " };
} // namespace

RunningMachines::Listing RunningMachines::runningMachines(ToolRunner &runner)
{
    const ToolRunner::Outcome outcome = runner.runForOutcome(listingArguments());
    Listing listing;
    listing.timedOut = outcome.timedOut;
    listing.reason = outcome.standardError;
    // Abandonment is tested first, so that a run ended on quitting isn't reported as a failure if
    // it is marked as both. If no branch applies, the outcome stays Answered with an absent text.
    if (outcome.abandoned)
        listing.outcome = Listing::Outcome::Abandoned;
    else if (outcome.toolMissing)
        listing.outcome = Listing::Outcome::ToolMissing;
    else if (outcome.failed)
        listing.outcome = Listing::Outcome::Failed;
    else if (outcome.output)
        listing.text = runningText(*outcome.output);
    return listing;
}

QStringList RunningMachines::listingArguments()
{
    return { QStringLiteral("list"), QStringLiteral("--long"), QStringLiteral("runningvms") };
}

bool RunningMachines::isUuid(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                       || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                       || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

QString RunningMachines::runningText(const QString &listing)
{
    // Each block of the long form starts with "Name:"; its own "UUID:" comes
    // before its "State:". Indented lines (snapshots, devices) are never
    // taken. Lines that are neither (a wrapper's warnings) are skipped.
    QString text;
    // The UUID of the block being read, empty until a valid one is found; stateSeen tells whether
    // that block has already produced its line.
    QString uuid;
    bool stateSeen = false;
    auto add = [&text](const QString &machine, bool paused) {
        text += QLatin1Char('{') + machine.toLower()
            + (paused ? QLatin1StringView("} paused\n") : QLatin1StringView("} running\n"));
    };
    const QStringList lines = listing.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1StringView("Name:"))) {
            // A block that ended without a "State:" line still names a listed machine, so it
            // counts as running. The same check after the loop serves the last block, which no
            // further "Name:" closes.
            if (!uuid.isEmpty() && !stateSeen)
                add(uuid, false);
            uuid.clear();
            stateSeen = false;
        } else if (uuid.isEmpty() && line.startsWith(QLatin1StringView("UUID:"))) {
            const QString found = line.mid(5).trimmed();
            if (isUuid(found))
                uuid = found;
        } else if (!stateSeen && !uuid.isEmpty() && line.startsWith(QLatin1StringView("State:"))) {
            stateSeen = true;
            // Only the start of the value is compared, so "State: paused (since ...)" gives
            // "{uuid} paused", and every other state gives "running".
            add(uuid, line.mid(6).trimmed().startsWith(QLatin1StringView("paused")));
        } else if (line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('}'))
            && line.size() >= 40 && line.at(line.size() - 38) == QLatin1Char('{')) {
            // The short form, which VirtualBox also prints for a machine it
            // cannot read: `"name" {uuid}`.
            const QString found = line.mid(line.size() - 37, 36);
            if (isUuid(found))
                add(found, false);
        }
    }
    if (!uuid.isEmpty() && !stateSeen)
        add(uuid, false);
    return text;
}

namespace {
bool hasLine(const QString &uuid, const ToolOutput &text, QLatin1StringView state)
{
    if (!text || uuid.isEmpty())
        return false;
    // A match must begin at the start of the text or after a newline. Without a state, "{uuid} "
    // is enough and fits both kinds of line; with one, the whole line up to its newline must
    // agree.
    const QString line = QLatin1Char('{') + uuid.toLower() + QLatin1StringView("} ") + state;
    if (state.isEmpty())
        return text->startsWith(line) || text->contains(QLatin1Char('\n') + line);
    const QString whole = line + QLatin1Char('\n');
    return text->startsWith(whole) || text->contains(QLatin1Char('\n') + whole);
}
} // namespace

bool RunningMachines::isRunning(const QString &uuid, const ToolOutput &text)
{
    return hasLine(uuid, text, QLatin1StringView());
}

bool RunningMachines::isPaused(const QString &uuid, const ToolOutput &text)
{
    return hasLine(uuid, text, QLatin1StringView("paused"));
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
        // The identifier ends at the nearer of the next option and a second "--startvm ", or else
        // at the end of the line. From "812 VirtualBoxVM --startvm ID --x" come the key "ID" and
        // the pid "812".
        for (const QLatin1StringView stop : { QLatin1StringView(" --"), startvmOption }) {
            const qsizetype found = line.indexOf(stop, start);
            if (found >= 0 && found < end)
                end = found;
        }
        // Empty pieces are dropped, so spaces that pad the pid column don't hide the pid. The key
        // keeps its letter case as printed, and a later line with the same key replaces the
        // earlier one.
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
    // Output that doesn't decode gives an empty table as well, so an empty result doesn't prove
    // that no machine has a window process.
    const ToolOutput text = StrictUtf8::decode(result.standardOutput);
    return text ? parsePidTable(*text) : PidTable();
}
