#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The dragged rows of the machine table as they travel in a drag: the
// ascending row numbers under a MIME type of our own.
namespace RowsPayload {
QString mimeType();
QByteArray encode(const QList<int> &ascendingRows);
// Nothing when the data is not ours, is empty, is not strictly
// ascending or names a row outside 0..rowCount-1.
std::optional<QList<int>> decode(const QByteArray &data, int rowCount);
} // namespace RowsPayload
