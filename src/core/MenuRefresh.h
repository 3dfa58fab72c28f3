#pragma once

#include "ToolOutput.h"

#include <QDateTime>
#include <optional>

// Whether the menu's entries may be stale when the menu opens: the settings
// file's modification date or the running-machines text changed. An absent
// stored value never counts as unchanged, so an unreadable value rebuilds at
// every opening.
class MenuRefresh
{
public:
    using Date = std::optional<QDateTime>;

    // Replaces stored with fresh when they differ; true when they did.
    template <typename T>
    static bool takeIfChanged(std::optional<T> &stored, const std::optional<T> &fresh)
    {
        if (stored && fresh && *stored == *fresh)
            return false;
        stored = fresh;
        return true;
    }

    // The modification date of the file, following links; absent when the
    // file cannot be read.
    static Date modificationDate(const QString &path);
};
