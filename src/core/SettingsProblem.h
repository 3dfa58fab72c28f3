#pragma once

#include <QString>

// Something the user must hear about the settings file: it could not be used
// and was moved aside, or changes could not be saved.
struct SettingsProblem
{
    enum class Kind { Unreadable, NotSaved };
    Kind kind = Kind::Unreadable;
    QString fileName; // the settings file
    QString reason; // plain text from the system or the parser
    QString keptAs; // Unreadable: where the file now is; empty when it stayed in place
    QString keepError; // Unreadable: why it could not be moved aside
    // Unreadable: met while running (another writer broke the file); the
    // store keeps the settings it has instead of starting with defaults.
    bool whileRunning = false;
};
