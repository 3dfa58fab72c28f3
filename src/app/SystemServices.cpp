/*
 * Builds the objects that reach the real system, keeps them for the life of the application and
 * lends them to the controller as a struct of plain pointers and callbacks. The store, the prompts
 * and the launcher come first, because the runner is made from all three. services() passes on no
 * ownership, so what it returns must not be used once this object is gone. At the end of the
 * program main() stops the tool runs here and asks whether the user chose to leave.
 */
#include "SystemServices.h"

#include "AlternateClick.h"
#include "HostConventions.h"
#include "Options.h"
#include "QProcessLauncher.h"
#include "QtUserPrompts.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "StartAtLogin.h"
#include "TrayHostEvents.h"
#include "VBoxManageRunner.h"
#include "VirtualBoxLauncher.h"
#include "WindowActivator.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>

namespace {
VBoxManageRunner::Config runnerConfig()
{
    VBoxManageRunner::Config config = HostConventions::runnerConfig();
    // In the desktop's browser; queued, since the runner may ask from a worker.
    config.openUrl = [](const QString &url) {
        // The inner call holds its own copy of url: the reference is gone by the time the main
        // thread's event loop gets to it.
        QMetaObject::invokeMethod(
            qApp, [url] { QDesktopServices::openUrl(QUrl(url)); }, Qt::QueuedConnection);
    };
    return config;
}
} // namespace

// Members are made in the order the header declares them, which the runner's arguments depend on,
// and destroyed in reverse, so the runner goes before the objects it was given.
SystemServices::SystemServices()
    : m_store(HostConventions::openSettings())
    , m_prompts(std::make_unique<QtUserPrompts>())
    , m_launcher(std::make_unique<QProcessLauncher>())
    , m_runner(
          std::make_unique<VBoxManageRunner>(*m_store, *m_prompts, *m_launcher, runnerConfig()))
{
    StartAtLogin::Seams seams;
    seams.osVersion = HostConventions::osVersion();
    seams.helperPath = HostConventions::loginHelperPath();
    seams.launcher = m_launcher.get();
    seams.settings = m_store.get();
    // No script runner: only Mac OS X before 10.5 needs one, and Qt 6 does
    // not run there.
    if (!seams.helperPath.isEmpty())
        m_startAtLogin = std::make_unique<StartAtLogin>(
            QCoreApplication::applicationFilePath(), std::move(seams));
}

// Defined here because the header only forward-declares several of the owned types, and unique_ptr
// needs the full type to delete.
SystemServices::~SystemServices() = default;

// Fills a new struct around the same objects on each call; main() calls it twice.
VMAppController::Services SystemServices::services() const
{
    VMAppController::Services services;
    services.store = m_store.get();
    services.runner = m_runner.get();
    services.prompts = m_prompts.get();
    services.processLauncher = m_launcher.get();
    services.processList = HostConventions::processList();
    services.installHint = HostConventions::installHint();
    services.startAtLogin = m_startAtLogin.get();
    services.settingsPath = HostConventions::virtualBoxSettingsFile();
    services.osVersion = HostConventions::osVersion();
    // The modifiers of the event being delivered (the click that chose the
    // entry), not the live keyboard.
    services.alternateClickHeld
        = [] { return AlternateClick::isHeld(QGuiApplication::keyboardModifiers()); };
    services.hostDrawsMenu = [] { return TrayHostEvents::hostDrawsMenu(); };
    services.activateProcess = [](qint64 pid) { return WindowActivator::activateWindowOfPid(pid); };
    // The location is read at each launch, so a changed setting counts without a new struct.
    services.launchVirtualBox = [store = m_store.get(), prompts = m_prompts.get()] {
        VirtualBoxLauncher::launchOrAlert(Options::AppLocation.read(*store), *prompts);
    };
    // Has no effect until the event loop runs; for that case main() checks hasTerminated() after
    // setup().
    services.terminate = [] { QCoreApplication::exit(1); };
    services.abandonToolRuns = [this] { abandonToolRuns(); };
    services.releaseFreedMemory = [] { HostConventions::releaseFreedMemory(); };
    services.virtualBoxMissing = [runner = m_runner.get()] { return runner->virtualBoxMissing(); };
    services.locateVirtualBox = [runner = m_runner.get()] { return runner->locateOnRequest(); };
    // ssh as the user runs it, sharing one connection per host from a
    // private folder; OSTREL_SSH_CONFIG names another configuration file.
    services.sshConnection.configFile = qEnvironmentVariable("OSTREL_SSH_CONFIG");
    services.sshConnection.controlFolder = SshCommand::controlFolder();
    services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return services;
}

// May run twice in one shutdown: on a termination signal before there is a controller, then again
// after the event loop.
void SystemServices::abandonToolRuns() const
{
    m_runner->abandon();
    m_launcher->abandon();
}

bool SystemServices::userChoseToLeave() const
{
    return m_prompts->hasLeft();
}
