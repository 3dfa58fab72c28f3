// The settings file format. Any bytes read to a map or fail; a map that was
// read is written and read back unchanged, and written again to the same
// bytes.
#include "FuzzCheck.h"
#include "JsonSettingsFormat.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

namespace {
QByteArray written(const QSettings::SettingsMap &map)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    FUZZ_CHECK(JsonSettingsFormat::write(buffer, map));
    return bytes;
}

bool readBack(const QByteArray &bytes, QSettings::SettingsMap &map)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return JsonSettingsFormat::read(buffer, map);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QSettings::SettingsMap map;
    if (!readBack(bytes, map))
        return 0;

    const QByteArray once = written(map);
    QSettings::SettingsMap again;
    FUZZ_CHECK(readBack(once, again));
    FUZZ_CHECK(again == map);
    FUZZ_CHECK(written(again) == once);
    return 0;
}
