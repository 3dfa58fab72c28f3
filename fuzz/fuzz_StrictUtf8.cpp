// Tool output decoding: StrictUtf8::decode accepts exactly the well-formed
// UTF-8 byte sequences (checked against a byte table of their own) and then
// gives text that encodes back to the same bytes.
#include "FuzzCheck.h"
#include "ToolOutput.h"

#include <cstddef>
#include <cstdint>

namespace {
// Well-formed UTF-8 as the Unicode standard's table 3-7 lists it: no
// overlong forms, no surrogates, nothing above U+10FFFF, nothing cut off.
bool wellFormed(const uint8_t *data, size_t size)
{
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = data[i];
        size_t length = 0;
        uint8_t low = 0x80, high = 0xbf; // the second byte's range
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        if (size - i < length)
            return false;
        if (data[i + 1] < low || data[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k) {
            if (data[i + k] < 0x80 || data[i + k] > 0xbf)
                return false;
        }
        i += length;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ToolOutput text = StrictUtf8::decode(bytes);
    FUZZ_CHECK(text.has_value() == wellFormed(data, size));
    if (text) {
        FUZZ_CHECK(!text->isNull());
        FUZZ_CHECK(text->toUtf8() == bytes);
    }
    return 0;
}
