#pragma once

#include <QSettings>

// A QSettings format that keeps values as typed JSON (booleans, integers,
// strings, arrays, dictionaries) in one object. QSettings saves it through
// QSaveFile, so a crash mid-write leaves the old file or the new one.
namespace JsonSettingsFormat {
QSettings::Format format();

// The reading and writing functions of the format, for tests.
bool read(QIODevice &device, QSettings::SettingsMap &map);
bool write(QIODevice &device, const QSettings::SettingsMap &map);

// Where an unreadable file is kept before it is replaced.
QString brokenCopyPath(const QString &fileName);
} // namespace JsonSettingsFormat
