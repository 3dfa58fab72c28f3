// The process list and the running list. The input is what /bin/ps printed
// (and, after a form feed, what `list --long runningvms` printed): the pid
// table holds only UUIDs that follow "--startvm " on a VirtualBoxVM line of
// well-formed UTF-8, and every machine the long listing calls paused is
// found paused in the running text.
#include "FuzzCheck.h"
#include "RunningMachines.h"
#include "ToolOutput.h"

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
    ToolOutput run(const QStringList &arguments) override
    {
        return arguments.contains(QLatin1StringView("--long")) ? longListing : list;
    }
    ToolOutput list;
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

    // The process list stands in for the running list too: any text.
    FakeRunner runner;
    runner.list = text;
    runner.longListing = StrictUtf8::decode(longListing);
    const ToolOutput running = RunningMachines::runningMachines(runner);
    FUZZ_CHECK(running.has_value() == text.has_value());
    if (running && runner.longListing && RunningMachines::listsAnyMachine(*text)) {
        FUZZ_CHECK(running->startsWith(*text));
        for (const QString &uuid : RunningMachines::pausedInListing(*runner.longListing)) {
            FUZZ_CHECK(!uuid.isEmpty() && uuid == uuid.toLower());
            FUZZ_CHECK(RunningMachines::isPaused(uuid, running));
        }
    }
    return 0;
}
