// The settings file format. Any bytes parse to a map or fail; a map that was
// parsed is serialized and parsed back unchanged, and serialized again to
// the same bytes.
#include "FuzzCheck.h"
#include "JsonSettingsFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QVariantMap map;
    if (!JsonSettingsFormat::parse(bytes, map))
        return 0;

    const QByteArray once = JsonSettingsFormat::serialize(map);
    QVariantMap again;
    FUZZ_CHECK(JsonSettingsFormat::parse(once, again));
    FUZZ_CHECK(again == map);
    FUZZ_CHECK(JsonSettingsFormat::serialize(again) == once);
    return 0;
}
