// The drag payload of machine table rows: any bytes decode to nothing or to
// rows that are strictly ascending, inside the table and encode back to the
// same bytes; and rows encoded decode back as they were.
#include "FuzzCheck.h"
#include "RowsPayload.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first two bytes give the table's row count (negative ones too).
    if (size < 2)
        return 0;
    int16_t rowCount = 0;
    std::memcpy(&rowCount, data, sizeof rowCount);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    if (const auto rows = RowsPayload::decode(bytes, rowCount)) {
        FUZZ_CHECK(!rows->isEmpty());
        for (qsizetype i = 0; i < rows->size(); ++i) {
            FUZZ_CHECK(rows->at(i) >= 0 && rows->at(i) < rowCount);
            FUZZ_CHECK(i == 0 || rows->at(i - 1) < rows->at(i));
        }
        FUZZ_CHECK(RowsPayload::encode(*rows) == bytes);
    }

    // The same bytes as rows: each byte a step up from the row before.
    QList<int> rows;
    int row = -1;
    for (const char step : bytes) {
        row += 1 + static_cast<unsigned char>(step);
        rows.append(row);
    }
    if (rows.isEmpty())
        return 0;
    const QByteArray encoded = RowsPayload::encode(rows);
    const auto decoded = RowsPayload::decode(encoded, row + 1);
    FUZZ_CHECK(decoded && *decoded == rows);
    // One row fewer in the table and the last row is outside it.
    FUZZ_CHECK(!RowsPayload::decode(encoded, row));
    return 0;
}
