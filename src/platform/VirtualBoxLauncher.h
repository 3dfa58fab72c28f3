#pragma once

#include <QString>

class UserPrompts;

// Starts the VirtualBox Manager, detached: from the folder the user located
// when one is stored, else as the system finds it (PATH).
namespace VirtualBoxLauncher {
// The program to start; empty when there is none.
QString program(const QString &storedFolder, const QString &searchPath);
// False when it could not be started.
bool launch(const QString &storedFolder);
// launch(), and an alert that says so when it fails.
bool launchOrAlert(const QString &storedFolder, UserPrompts &prompts);
} // namespace VirtualBoxLauncher
