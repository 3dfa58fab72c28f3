#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class ProcessLauncher;
class SettingsStore;

// Whether Ostrel starts at login, and switching it. Current systems ask the
// login helper each time; Mac OS X before 10.5 drives System Events with an
// AppleScript and remembers the last choice in the settings.
class StartAtLogin
{
public:
    using ScriptRunner = std::function<void(const QString &script)>;
    using DisplayName = std::function<QString(const QString &path)>;

    struct Seams
    {
        std::int32_t osVersion = 0;
        QString helperPath;
        ProcessLauncher *launcher = nullptr;
        SettingsStore *settings = nullptr;
        ScriptRunner runScript;
        DisplayName displayName; // empty: displayNameOf
    };

    StartAtLogin(QString applicationPath, Seams seams);

    // Both wait for the login helper: call them off the UI thread.
    bool shouldStartOstrelAtLogin() const;
    // False when the change could not be made.
    bool setStartAtLogin(const QString &path, bool enabled);

    // Only a check box that is on means enabled; mixed counts as off.
    static bool enabledFromCheckState(int state);
    static QString addScript(const QString &path);
    static QString removeScript(const QString &displayName);
    // The file browser's name: the file name without a ".app" extension.
    static QString displayNameOf(const QString &path);

private:
    int runHelper(const QString &command, const QString &path) const;

    QString m_applicationPath;
    Seams m_seams;
};
