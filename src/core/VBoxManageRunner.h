#pragma once

#include "MainThreadHandover.h"
#include "ProcessLauncher.h"
#include "ToolRunner.h"
#include "ToolWrapper.h"
#include "UserPrompts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

class SettingsStore;

// Finds VBoxManage (asking the user for VirtualBox's folder when needed),
// runs it under a fixed UTF-8 locale and returns its standard output. It
// also answers a failed start with an alert and a paused machine by resuming
// it and sending the command again ("Already paused" from old versions,
// "Invalid machine state: Paused" from VirtualBox 7).
//
// Runs may come from several worker threads at once. Their alerts are shown
// on the main thread one at a time, and finding the tool is done by one run
// at a time, so a folder the user chose serves the runs waiting behind it.
class VBoxManageRunner : public ToolRunner
{
    Q_DECLARE_TR_FUNCTIONS(VBoxManageRunner)

public:
    // The places, locale and install hint differ per system: the platform
    // layer fills them in (HostConventions::runnerConfig).
    struct Config
    {
        // Tried first, even when the user chose a folder.
        QString fixedToolPath;
        // Used when no folder is stored under VMAppLocation.
        QString defaultApplicationFolder;
        // Path components of the tool inside the application folder.
        QStringList toolInFolder;
        std::function<bool(const QString &path)> fileExists
            = [](const QString &path) { return QFileInfo::exists(path); };
        // LC_ALL for the tool: a UTF-8 locale that exists here.
        QString lcAll;
        // "Already paused" rounds (resume, then the command again) one call
        // may spend in all, nested runs included. One round mends a paused
        // machine; more only repeat a tool that keeps answering the same.
        int pausedRepeats = 2;
        QProcessEnvironment baseEnvironment = QProcessEnvironment::systemEnvironment();
        // How VirtualBox is installed here, for the alerts that miss it.
        QString installHint;
        // The program to run for the tool found, and what its environment
        // needs (the binary behind VirtualBox's wrapper script); empty: the
        // tool as found. Asked once per tool path.
        std::function<ToolWrapper::Program(const QString &tool)> programFor;
        // VirtualBox's download page, and how to show it in the desktop's
        // browser (called on any thread; must not wait).
        QString downloadPage;
        std::function<void(const QString &url)> openUrl;
    };

    VBoxManageRunner(
        SettingsStore &settings, UserPrompts &prompts, ProcessLauncher &launcher, Config config);

    // How long a command may run and how much it may print.
    static ProcessLauncher::Limits limitsFor(const QStringList &arguments);

    ToolOutput runManagerWithOptions(const QStringList &arguments);
    ToolOutput run(const QStringList &arguments) override;
    Outcome runForOutcome(const QStringList &arguments) override;
    // The application is leaving: no run waits for the main thread any
    // more, none shows an alert, and runs give up at once.
    void abandon() override;

    // The tool's path; empty after the user was told it is missing, or
    // chose to leave. Once the user chose to go on without VirtualBox, no
    // alert asks again: the menu says it is missing until the tool turns
    // up at its places or is located (locateOnRequest).
    QString locateTool();
    bool virtualBoxMissing() const { return m_goingWithout; }
    // The user asked to locate VirtualBox (from the menu): the folder
    // chooser at once, on the main thread. True when the folder holds the tool.
    bool locateOnRequest();
    QString applicationFolder() const;
    QString toolInFolder(const QString &folder) const;
    // What is run for the tool at a path.
    ToolWrapper::Program programFor(const QString &tool);

private:
    Outcome runWithin(const QStringList &arguments, int &repeatsLeft);
    void alertMissingTools();
    void alertFailedStart(const QStringList &arguments, const QString &details);
    UserPrompts::Answer showAlert(
        const UserPrompts::Alert &alert, const QString &leaveButton = QString());
    std::optional<QString> chooseApplicationFolder();

    SettingsStore &m_settings;
    UserPrompts &m_prompts;
    ProcessLauncher &m_launcher;
    Config m_config;
    QRecursiveMutex m_promptLock;
    QMutex m_programLock;
    QHash<QString, ToolWrapper::Program> m_programs;
    MainThreadHandover m_handover;
    std::atomic<bool> m_goingWithout { false };
};
