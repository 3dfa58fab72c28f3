#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVariantMap>

// Settings as typed JSON (booleans, integers, strings, arrays, dictionaries)
// in one object, so that another process reads real types.
namespace JsonSettingsFormat {
// Empty or blank text is an empty map. False when the text is not a JSON
// object; error then says why, as plain text.
bool parse(const QByteArray &bytes, QVariantMap &map, QString *error = nullptr);
QByteArray serialize(const QVariantMap &map);

// The same over a device, reading at most maxBytes.
bool read(QIODevice &device, QVariantMap &map);
bool write(QIODevice &device, const QVariantMap &map);

// Ostrel's file is a few KB; a hundred machines with options stay under
// 100 KB. 16 MiB is far above any real file and still reads in a moment.
inline constexpr qint64 maxBytes = qint64(16) << 20;
} // namespace JsonSettingsFormat
