// VirtualBox's settings files, read through the loader's public entry. The
// input is the global VirtualBox.xml and, after a form feed (which no XML
// file holds), a machine file "Machine.vbox" beside it that a registry entry
// may name. Both are written into a temporary folder of their own: a "src"
// that leaves it only makes the loader read other files, never this harness
// write them. Reads without a cache, through a new cache and through the
// same cache again must agree.
#include "FuzzCheck.h"
#include "VirtualBoxSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {
const QTemporaryDir &folder()
{
    static const QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    return dir;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

bool sameError(const std::optional<LoadError> &a, const std::optional<LoadError> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->domain == b->domain && a->code == b->code && a->description == b->description
        && a->missingPath == b->missingPath;
}

bool same(const VirtualBoxSettings::Registry &a, const VirtualBoxSettings::Registry &b)
{
    return a.machines == b.machines && a.machineFiles == b.machineFiles
        && a.settingsFileFailed == b.settingsFileFailed && sameError(a.error, b.error);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\f');
    const QString globalPath = folder().filePath(QStringLiteral("VirtualBox.xml"));
    writeFile(globalPath, split < 0 ? bytes : bytes.left(split));
    writeFile(folder().filePath(QStringLiteral("Machine.vbox")),
        split < 0 ? QByteArray() : bytes.mid(split + 1));

    const VirtualBoxSettings::Registry uncached
        = VirtualBoxSettings::readRegistry(globalPath, nullptr);
    VirtualBoxSettings::Cache cache;
    FUZZ_CHECK(same(VirtualBoxSettings::readRegistry(globalPath, &cache), uncached));
    FUZZ_CHECK(same(VirtualBoxSettings::readRegistry(globalPath, &cache), uncached));

    FUZZ_CHECK(uncached.error.has_value() == uncached.settingsFileFailed);
    if (uncached.error)
        FUZZ_CHECK(uncached.machines.isEmpty() && uncached.machineFiles.isEmpty());
    FUZZ_CHECK(uncached.machines.size() <= uncached.machineFiles.size());
    for (const RegisteredMachine &machine : uncached.machines) {
        if (!machine.accessible)
            FUZZ_CHECK(!machine.reason.isEmpty() && !machine.record.uuid().isEmpty());
    }

    // A cache kept across inputs, as the program keeps one: its files change
    // under it all the time. Within one clock tick a rewritten file may look
    // unchanged, so only survival is checked here.
    static VirtualBoxSettings::Cache kept;
    VirtualBoxSettings::readRegistry(globalPath, &kept);
    return 0;
}
