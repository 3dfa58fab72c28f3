#pragma once

#include "InstallHint.h"
#include "ProcessLauncher.h"
#include "ToolLocale.h"
#include "ToolRunner.h"
#include "UserPrompts.h"

#include <QCoreApplication>
#include <QFileInfo>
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
    // Defaults: this system's places, locale and environment.
    struct Config
    {
        // Tried first, even when the user chose a folder.
        QString fixedToolPath = QStringLiteral("/usr/bin/VBoxManage");
#ifdef Q_OS_MACOS
        QString defaultApplicationFolder = QStringLiteral("/Applications/VirtualBox.app");
        QStringList toolInFolder { QStringLiteral("Contents"), QStringLiteral("MacOS"),
            QStringLiteral("VBoxManage") };
#else
        // Used when no folder is stored under VMAppLocation.
        QString defaultApplicationFolder = QStringLiteral("/usr/lib/virtualbox");
        // Path components of the tool inside the application folder.
        QStringList toolInFolder { QStringLiteral("VBoxManage") };
#endif
        std::function<bool(const QString &path)> fileExists
            = [](const QString &path) { return QFileInfo::exists(path); };
        QString lcAll = ToolLocale::name();
        // "Already paused" rounds (resume, then the command again) one call
        // may spend in all, nested runs included. One round mends a paused
        // machine; more only repeat a tool that keeps answering the same.
        int pausedRepeats = 2;
        QProcessEnvironment baseEnvironment = QProcessEnvironment::systemEnvironment();
        // How VirtualBox is installed here, for the alerts that miss it.
        QString installHint = InstallHint::forThisSystem();
    };

    VBoxManageRunner(SettingsStore &settings, UserPrompts &prompts, ProcessLauncher &launcher);
    VBoxManageRunner(
        SettingsStore &settings, UserPrompts &prompts, ProcessLauncher &launcher, Config config);

    // How long a command may run and how much it may print.
    static ProcessLauncher::Limits limitsFor(const QStringList &arguments);

    ToolOutput runManagerWithOptions(const QStringList &arguments);
    ToolOutput run(const QStringList &arguments) override;
    Outcome runForOutcome(const QStringList &arguments) override;

    // The tool's path; empty after the user was told it is missing, or
    // chose to leave.
    QString locateTool();
    QString applicationFolder() const;
    QString toolInFolder(const QString &folder) const;

private:
    Outcome runWithin(const QStringList &arguments, int &repeatsLeft);
    void alertMissingTools();
    void alertFailedStart(const QStringList &arguments, const QString &details);
    void alertQueryCutShort(const QString &why);
    UserPrompts::Answer showAlert(
        const UserPrompts::Alert &alert, const QString &leaveButton = QString());
    std::optional<QString> chooseApplicationFolder();

    SettingsStore &m_settings;
    UserPrompts &m_prompts;
    ProcessLauncher &m_launcher;
    Config m_config;
    QRecursiveMutex m_promptLock;
    // A query cut short is told once, until one answers again.
    std::atomic<bool> m_queryCutShortTold { false };
};
