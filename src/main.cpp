#include "ApplicationIcon.h"
#include "MachineLogWatcher.h"
#include "SingleInstance.h"
#include "SystemServices.h"
#include "TrayAvailability.h"
#include "VMAppController.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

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
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // A second instance would add a second icon and a second writer of the
    // settings file: leave quietly, the first one already serves the user.
    SingleInstance instance(SingleInstance::defaultLockPath());
    if (!instance.tryAcquire()) {
        qInfo("Ostrel is already running.");
        return 0;
    }
    QApplication::setApplicationName(QStringLiteral("ostrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ostrel"));
    QApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ostrel"));
    QApplication::setWindowIcon(ApplicationIcon::icon());
    // A tray application lives on when its windows close.
    QApplication::setQuitOnLastWindowClosed(false);
    installTranslations(app);

    SystemServices system;
    std::unique_ptr<VMAppController> controller;
    TrayAvailability tray(nullptr, TrayAvailability::systemHooks());
    MachineLogWatcher machineLogs;
    const auto startController = [&] {
        controller = std::make_unique<VMAppController>(system.services());
        // Starts and stops made elsewhere reach the menu without an opening,
        // which a StatusNotifier host may never announce.
        QObject::connect(controller.get(), &VMAppController::machineFilesRead, &machineLogs,
            &MachineLogWatcher::setMachineFiles);
        QObject::connect(&machineLogs, &MachineLogWatcher::machinesMayHaveChanged, controller.get(),
            &VMAppController::menuNeedsUpdate);
        controller->setup();
        tray.setIcon(controller->statusItem());
        return !controller->hasTerminated();
    };
    if (TrayAvailability::iconMustWaitForHost()) {
        // The icon is made once a StatusNotifier host is there: Qt would not
        // use one that registers after the icon was made.
        QObject::connect(&tray, &TrayAvailability::trayAppeared, &app, [&] {
            if (!controller && !startController())
                QCoreApplication::exit(1);
        });
        tray.start();
        if (!tray.isWaiting() && !startController())
            return 1;
    } else {
        if (!startController())
            return 1;
        tray.start();
    }
    return app.exec();
}
