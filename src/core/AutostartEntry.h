#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Ostrel as a login item: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/ostrel.desktop that runs one program path.
namespace AutostartEntry {
QString entryPath();

// The entry exists, is enabled and runs exactly path.
bool isLoginItem(const QString &path);
// Writes the entry for path, replacing any earlier one. False when path
// is not absolute or cannot be written into an entry, or on a write error.
bool set(const QString &path);
// Removes the entry when it runs path (enabled or not); an entry for
// another path is left alone. False only when the removal fails.
bool unset(const QString &path);

// The entry's text for path; nothing when path cannot be written.
std::optional<QByteArray> contents(const QString &path);
// Whether the entry text runs exactly path, and whether it is enabled.
struct Reading
{
    bool runsPath = false;
    bool enabled = false;
};
Reading read(const QByteArray &contents, const QString &path);
} // namespace AutostartEntry
