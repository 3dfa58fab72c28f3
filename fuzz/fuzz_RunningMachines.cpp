// The process list and the running list. The input is what /bin/ps printed
// (and, after a form feed, what `list --long runningvms` printed): the pid
// table holds only UUIDs that follow "--startvm " on a VirtualBoxVM line of
// well-formed UTF-8, and the running text holds only well-formed UUID lines,
// each found running (and paused where it says so), whatever the names.
#include "FuzzCheck.h"
#include "RunningMachines.h"
#include "ToolOutput.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {
class FakeLauncher : public ProcessLauncher
{
public:
    Result run(const QString &, const QStringList &, const QProcessEnvironment &) override
    {
        return result;
    }
    Result result;
};

class FakeRunner : public ToolRunner
{
public:
    ToolOutput run(const QStringList &) override { return longListing; }
    ToolOutput longListing;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\f');
    const QByteArray processList = split < 0 ? bytes : bytes.left(split);
    const QByteArray longListing = split < 0 ? QByteArray() : bytes.mid(split + 1);

    FakeLauncher launcher;
    launcher.result.started = true;
    launcher.result.standardOutput = processList;
    const RunningMachines::PidTable table = RunningMachines::runningMachinePIDS(launcher, {});
    const ToolOutput text = StrictUtf8::decode(processList);
    FUZZ_CHECK(text || table.isEmpty());
    FUZZ_CHECK(!text || table == RunningMachines::parsePidTable(*text));
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        FUZZ_CHECK(!it.key().contains(QLatin1Char('\n')));
        FUZZ_CHECK(!it.value().contains(QLatin1Char('\n')) && !it.value().contains(u' '));
        const QString line = QStringLiteral("--startvm ") + it.key();
        FUZZ_CHECK(text->contains(line));
    }

    FakeRunner runner;
    runner.longListing = StrictUtf8::decode(longListing);
    const RunningMachines::Listing listing = RunningMachines::runningMachines(runner);
    FUZZ_CHECK(listing.answered());
    FUZZ_CHECK(listing.text.has_value() == runner.longListing.has_value());
    if (listing.text) {
        FUZZ_CHECK(*listing.text == RunningMachines::runningText(*runner.longListing));
        const QStringList lines = listing.text->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QSet<QString> paused;
        for (const QString &line : lines) {
            if (line.endsWith(QLatin1StringView("} paused")))
                paused.insert(line.mid(1, 36));
        }
        for (const QString &line : lines) {
            // "{" + 36 + "} " + "running" or "paused": no name ever gets in.
            FUZZ_CHECK(line.size() == 45 || line.size() == 46);
            const QString uuid = line.mid(1, 36);
            FUZZ_CHECK(RunningMachines::isUuid(uuid) && uuid == uuid.toLower());
            FUZZ_CHECK(RunningMachines::isRunning(uuid, listing.text));
            FUZZ_CHECK(RunningMachines::isRunning(uuid.toUpper(), listing.text));
            FUZZ_CHECK(RunningMachines::isPaused(uuid, listing.text) == paused.contains(uuid));
        }
    }
    return 0;
}
