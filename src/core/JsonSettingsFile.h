#pragma once

#include "SettingsBackend.h"

#include <QString>
#include <sys/types.h>

// The settings as one JSON file, read without ever blocking and written
// atomically: a new file is written, synced to disk and renamed over the
// old one, so a crash or a full disk leaves the old file or the new one.
// Writers take turns through a kernel lock (flock) on "ostrel.json.lock"
// beside it: two Ostrels (one per display) or a script may share the file,
// and each re-reads it under the lock and merges its own changes.
class JsonSettingsFile : public SettingsBackend
{
public:
    explicit JsonSettingsFile(const QString &path);
    ~JsonSettingsFile() override { unlock(); }

    Loaded load() override;
    bool changedSinceLastAccess() override;
    bool save(const QVariantMap &values, QString &error) override;
    QString fileName() const override { return m_path; }
    bool lockForWrite() override;
    void unlock() override;

    static QString lockPath(const QString &path) { return path + QStringLiteral(".lock"); }
    // How long a save waits for another writer's turn to end.
    static constexpr int lockWaitMs = 2000;

    // Where the number-th unusable file is kept: "ostrel.json.broken-2".
    static QString brokenCopyPath(const QString &path, int number);
    // Whether name (in the settings file's folder) is the shape of the
    // temporary file an interrupted save leaves: "ostrel.json.AbcDef".
    static bool isLeftoverName(const QString &path, const QString &name);
    // Leftovers are removed only once this old: a save in progress elsewhere
    // lives for a moment between its write and its rename.
    static constexpr int leftoverAgeSeconds = 60;

private:
    struct Stamp
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp &other) const;
    };
    Stamp currentStamp() const;
    Loaded unusable(const QString &reason);
    // Renames the file at the path to the next free broken-copy name,
    // never replacing an earlier copy.
    bool moveAside(QString &keptAs, QString &error);
    void removeLeftovers() const;

    QString m_path;
    Stamp m_stamp; // the file as last read or written
    // An unusable file that could not be moved aside: never written over.
    bool m_unusableInPlace = false;
    int m_lockFd = -1;
};
