#pragma once

#include "LoadError.h"
#include "MachineFileCache.h"
#include "RegisteredMachine.h"

#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

// Reads VirtualBox's global settings file and the machine settings files it
// registers: the registry entries and each machine's name, UUID and saved or
// aborted state. Element names are matched as written, so the files' default
// namespace (VirtualBox's own, or the older innotek one) does not matter.
class VirtualBoxSettings
{
public:
    struct Registry
    {
        // Registered machines in registry order; a machine whose file cannot
        // be read is there too, marked inaccessible.
        RegisteredMachines machines;
        // The settings file of every registry entry read, unreadable ones too.
        QStringList machineFiles;
        // Set when the global file could not be read: nothing else was.
        std::optional<LoadError> error;
        bool settingsFileFailed = false;
    };

    // What a file parsed to: the global file's registry entries, or one
    // machine. Kept between reads while the file is unchanged, and shared,
    // so that a hit costs no copy.
    struct ParsedFile;
    // The last read, entry by entry: a read that finds every file as it was
    // then gives the same registry without a lookup per file.
    struct LastRead;
    class Cache : public MachineFileCache<std::shared_ptr<const ParsedFile>>
    {
    public:
        std::shared_ptr<const LastRead> lastRead() const
        {
            const std::lock_guard<std::mutex> lock(m_lastMutex);
            return m_last;
        }
        void setLastRead(std::shared_ptr<const LastRead> last)
        {
            const std::lock_guard<std::mutex> lock(m_lastMutex);
            m_last = std::move(last);
        }
        void clear()
        {
            MachineFileCache::clear();
            setLastRead(nullptr);
        }

    private:
        mutable std::mutex m_lastMutex;
        std::shared_ptr<const LastRead> m_last;
    };

    // Reads through the process's shared cache, so a steady rebuild parses
    // only the files that changed.
    static Registry readRegistry(const QString &settingsPath);
    static Registry readRegistry(const QString &settingsPath, Cache *cache);
    static Cache &sharedCache();

    // Far above any real file: machine files are 5-60 KB, and the global
    // file with hundreds of machines stays under a few MB.
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

    // The "src" value resolved against the global file's folder.
    static QString machineFilePath(const QString &settingsPath, const QString &src);

    // The error of a file that does not exist.
    static LoadError missingFileError(const QString &path);
};
