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

    // Both present and equal; absent is never the same as anything.
    template <typename T> static bool same(const std::optional<T> &a, const std::optional<T> &b)
    {
        return a && b && *a == *b;
    }

    // Replaces stored with fresh when they differ; true when they did.
    template <typename T>
    static bool takeIfChanged(std::optional<T> &stored, const std::optional<T> &fresh)
    {
        if (same(stored, fresh))
            return false;
        stored = fresh;
        return true;
    }

    // The modification date of the file, following links; absent when the
    // file cannot be read.
    static Date modificationDate(const QString &path);
};
