#pragma once

#include "SettingsProblem.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// Where the settings store keeps its values between runs: the whole map is
// read and written at once. Used under the store's lock, one call at a time.
class SettingsBackend
{
public:
    struct Loaded
    {
        QVariantMap values;
        std::optional<SettingsProblem> problem; // the stored copy could not be used
    };

    virtual ~SettingsBackend() = default;
    virtual Loaded load() = 0;
    // Another writer replaced the stored copy since the last load or save.
    virtual bool changedSinceLastAccess() = 0;
    // Replaces the stored copy by values; on failure, says why in error.
    virtual bool save(const QVariantMap &values, QString &error) = 0;
    virtual QString fileName() const = 0;
    // Keeps other writers of the stored copy out until unlock(), waiting a
    // bounded time. False when that could not be had: the caller goes on
    // unlocked (merging what it reads, as before) rather than not saving.
    virtual bool lockForWrite() { return true; }
    virtual void unlock() { }
};
