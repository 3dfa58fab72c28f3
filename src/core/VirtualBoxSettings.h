#pragma once

#include "LoadError.h"
#include "MachineRecord.h"

#include <QStringList>
#include <optional>

// Reads VirtualBox's global settings file and the machine settings files it
// registers: nothing but the registry entries and each machine's name and
// UUID. Element names are matched as written, so the files' default
// namespace (VirtualBox's own, or the older innotek one) does not matter.
class VirtualBoxSettings
{
public:
    struct Registry
    {
        // Registered machines in registry order, up to the first machine file
        // that could not be read.
        MachineRecords machines;
        // The settings file of every registry entry read, the failed one too.
        QStringList machineFiles;
        // Set when the global file or a machine file could not be read.
        std::optional<LoadError> error;
        // True when the global file itself failed: nothing else was read.
        bool settingsFileFailed = false;
    };

    static Registry readRegistry(const QString &settingsPath);

    // The "src" value resolved against the global file's folder.
    static QString machineFilePath(const QString &settingsPath, const QString &src);

    // The error of a file that does not exist.
    static LoadError missingFileError(const QString &path);
};
