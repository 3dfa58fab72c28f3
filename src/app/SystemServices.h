#pragma once

#include "VMAppController.h"

#include <memory>

class QProcessLauncher;
class QtUserPrompts;
class StartAtLogin;
class VBoxManageRunner;

// The real settings store, dialogs, processes and VirtualBox of this system,
// owned for the life of the application.
class SystemServices
{
public:
    SystemServices();
    ~SystemServices();

    VMAppController::Services services() const;

    // Ends every tool run, with its process group; no run waits for the
    // main thread any more.
    void abandonToolRuns() const;

    // The user chose to end Ostrel in an alert (no VirtualBox found).
    bool userChoseToLeave() const;

private:
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<QtUserPrompts> m_prompts;
    std::unique_ptr<QProcessLauncher> m_launcher;
    std::unique_ptr<VBoxManageRunner> m_runner;
    std::unique_ptr<StartAtLogin> m_startAtLogin;
};
