/*
 * Packs row numbers into bytes and reads them back, refusing the whole payload at the first thing
 * that doesn't fit. Both directions set the same stream version, so the layout doesn't depend on
 * the Qt in use: rows 1 and 3 take 12 bytes of header and 8 of rows.
 */
#include "RowsPayload.h"

#include <QDataStream>
#include <QIODevice>

namespace {
constexpr quint32 Magic = 0x4f524f57; // "OROW"
constexpr quint32 Version = 1;
constexpr auto StreamVersion = QDataStream::Qt_6_0;
} // namespace

QString RowsPayload::mimeType()
{
    return QStringLiteral("application/x-ostrel-machine-rows");
}

QByteArray RowsPayload::encode(const QList<int> &ascendingRows)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << Magic << Version << quint32(ascendingRows.size());
    for (int row : ascendingRows)
        out << qint32(row);
    return data;
}

std::optional<QList<int>> RowsPayload::decode(const QByteArray &data, int rowCount)
{
    QDataStream in(data);
    in.setVersion(StreamVersion);
    quint32 magic = 0, version = 0, count = 0;
    in >> magic >> version >> count;
    // The count is checked against the table before it is used to reserve memory.
    if (in.status() != QDataStream::Ok || magic != Magic || version != Version || count == 0
        || rowCount <= 0 || count > quint32(rowCount))
        return std::nullopt;

    QList<int> rows;
    rows.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        qint32 row = 0;
        in >> row;
        if (in.status() != QDataStream::Ok || row < 0 || row >= rowCount
            || (!rows.isEmpty() && row <= rows.last()))
            return std::nullopt;
        rows.append(row);
    }
    // Bytes left over after the announced rows make the payload invalid too.
    if (!in.atEnd())
        return std::nullopt;
    return rows;
}
