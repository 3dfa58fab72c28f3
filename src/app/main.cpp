#include "CommandLine.h"
#include "DisplayProbe.h"
#include "DisplayTarget.h"
#include "IconHelpers.h"
#include "InstanceLockAlert.h"
#include "MachineLogWatcher.h"
#include "ModalInFront.h"
#include "OstrelVersion.h"
#include "QtUserPrompts.h"
#include "SettingsProblemAlert.h"
#include "SettingsStore.h"
#include "SingleInstance.h"
#include "SystemServices.h"
#include "TerminationSignals.h"
#include "TrayAvailability.h"
#include "VMAppController.h"

#include <QApplication>
#include <QCursor>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QProcessEnvironment>
#include <QSystemTrayIcon>
#include <QTranslator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {
void installTranslations(QApplication &app)
{
    auto *qtTranslator = new QTranslator(&app);
    if (qtTranslator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qtTranslator);
    // English is the source language and the fallback for anything missing.
    auto *translator = new QTranslator(&app);
    if (translator->load(
            QLocale(), QStringLiteral("ostrel"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        app.installTranslator(translator);
}

void setApplicationNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("ostrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION_TEXT));
}

struct Start
{
    CommandLine::Result commandLine;
    DisplayTarget::Wanted display;
};

// Answers --help, --version and mistakes without a display: only a core
// application exists while the arguments are read.
Start readCommandLine(int &argc, char **argv)
{
    QCoreApplication core(argc, argv);
    setApplicationNames();
    const QStringList arguments = QCoreApplication::arguments();
    return { CommandLine::parse(arguments, QStringLiteral(OSTREL_VERSION_TEXT)),
        DisplayTarget::read(arguments, QProcessEnvironment::systemEnvironment()) };
}

// Qt aborts, blaming its installation, when it cannot open a display: a
// root shell without the desktop's DISPLAY, or one whose server refuses it.
bool displayCanBeOpened(const DisplayTarget::Wanted &display)
{
    if (!display.needsDisplay)
        return true;
    return (display.x11 && DisplayProbe::canOpenX11(display.x11Display))
        || (display.wayland
            && DisplayProbe::canOpenWayland(
                display.waylandDisplay, qEnvironmentVariable("XDG_RUNTIME_DIR")));
}

QString requestWord(CommandLine::Request request)
{
    return request == CommandLine::Request::Preferences ? QStringLiteral("preferences")
                                                        : QStringLiteral("menu");
}

// At the tray icon where the tray tells where it is, else at the pointer.
void popUpMenu(const VMAppController &controller)
{
    const QRect icon = controller.statusItem()->geometry();
    const QPoint at = icon.isValid() ? icon.bottomLeft() : QCursor::pos();
    controller.statusMenu()->popup(at);
}

// The user chose, in an alert saying why the instance lock cannot be used.
bool runWithoutInstanceLock(const QString &problem)
{
    QtUserPrompts prompts;
    return prompts.showAlert(InstanceLockAlert::alert(problem)) == UserPrompts::Answer::Alternate;
}

// The event loop has ended and the settings are saved: what is left is
// tearing down, which must not keep the program (and its instance lock)
// alive should a worker never end.
void endWithinAMoment(int status)
{
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::fflush(nullptr);
        std::_Exit(status);
    }).detach();
}
} // namespace

int main(int argc, char *argv[])
{
    const Start start = readCommandLine(argc, argv);
    const CommandLine::Result &commandLine = start.commandLine;
    if (!commandLine.run) {
        const QByteArray text = commandLine.output.toLocal8Bit();
        std::fputs(text.constData(), commandLine.toStandardError ? stderr : stdout);
        return commandLine.exitCode;
    }
    if (!displayCanBeOpened(start.display)) {
        std::fputs(
            DisplayTarget::noDisplayMessage(start.display).toLocal8Bit().constData(), stderr);
        return 1;
    }

    QApplication app(argc, argv);
    setApplicationNames();
    QApplication::setApplicationDisplayName(QStringLiteral("Ostrel"));
    QApplication::setDesktopFileName(QStringLiteral("ostrel"));
    QApplication::setWindowIcon(ApplicationIcon::icon());
    // A tray application lives on when its windows close.
    QApplication::setQuitOnLastWindowClosed(false);
    // Before the instance check, whose alert is translated too.
    installTranslations(app);
    // A second instance would add a second icon and a second writer of the
    // settings file: it hands the user's wish to the first one and leaves.
    SingleInstance instance(SingleInstance::defaultLockPath());
    instance.setAcceptedWords({ requestWord(CommandLine::Request::Menu),
        requestWord(CommandLine::Request::Preferences) });
    if (!instance.tryAcquire()) {
        if (!instance.sendRequest(requestWord(commandLine.request)))
            qInfo("Ostrel is already running.");
        return 0;
    }
    if (!instance.problem().isEmpty() && !runWithoutInstanceLock(instance.problem()))
        return 0;

    SystemServices system;
    // SIGTERM, SIGINT and SIGHUP end Ostrel as Quit does.
    TerminationSignals terminationSignals;
    // A settings file that could not be read, or a save that failed, is
    // told once the event loop runs.
    const VMAppController::Services services = system.services();
    SettingsProblemAlert settingsProblems(*services.store, *services.prompts);
    std::unique_ptr<VMAppController> controller;
    TrayAvailability tray(nullptr, TrayAvailability::systemHooks());
    MachineLogWatcher machineLogs;
    // Without VirtualBox yet, its settings file's coming fills the menu.
    machineLogs.setSettingsFile(services.settingsPath);
    // Returns the exit status when the program must end at once.
    const auto startController = [&]() -> std::optional<int> {
        controller = std::make_unique<VMAppController>(system.services());
        // Starts and stops made elsewhere reach the menu without an opening,
        // which a StatusNotifier host may never announce.
        QObject::connect(controller.get(), &VMAppController::machineFilesRead, &machineLogs,
            &MachineLogWatcher::setMachineFiles);
        QObject::connect(&machineLogs, &MachineLogWatcher::machinesMayHaveChanged, controller.get(),
            &VMAppController::refreshState);
        controller->setup();
        if (system.userChoseToLeave())
            return 0;
        if (controller->hasTerminated())
            return 1;
        tray.setIcon(controller->statusItem());
        if (commandLine.request == CommandLine::Request::Preferences)
            controller->showPreferences();
        return std::nullopt;
    };
    if (TrayAvailability::iconMustWaitForHost()) {
        // The icon is made once a StatusNotifier host is there: Qt would not
        // use one that registers after the icon was made.
        QObject::connect(&tray, &TrayAvailability::trayAppeared, &app, [&] {
            if (controller)
                return;
            if (const auto status = startController())
                QCoreApplication::exit(*status);
        });
        tray.start();
        if (!tray.isWaiting()) {
            if (const auto status = startController())
                return *status;
        }
    } else {
        if (const auto status = startController())
            return *status;
        tray.start();
    }

    QObject::connect(
        &instance, &SingleInstance::requestReceived, &app, [&controller](const QString &word) {
            const bool preferences = word == requestWord(CommandLine::Request::Preferences);
            // A dialog waiting for an answer comes first: the menu would
            // open over it, Preferences would show what is not read yet.
            if (ModalInFront::raiseActiveModal()) {
                if (preferences && controller)
                    ModalInFront::whenNoModal(controller.get(), [&controller] {
                        if (controller)
                            controller->showPreferences();
                    });
                return;
            }
            if (!controller)
                return;
            if (preferences)
                controller->showPreferences();
            else if (word == requestWord(CommandLine::Request::Menu))
                popUpMenu(*controller);
        });
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, [&] {
        if (controller) {
            controller->quit();
            return;
        }
        system.abandonToolRuns();
        QCoreApplication::quit();
    });
    instance.listen();
    const int status = app.exec();
    const int exitStatus = system.userChoseToLeave() ? 0 : status;
    system.abandonToolRuns();
    services.store->sync();
    endWithinAMoment(exitStatus);
    return exitStatus;
}
