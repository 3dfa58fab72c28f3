#include "SingleInstance.h"
#include "SystemServices.h"
#include "TrayAvailability.h"
#include "VMAppController.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
    // A tray application lives on when its windows close.
    QApplication::setQuitOnLastWindowClosed(false);
    installTranslations(app);

    SystemServices system;
    VMAppController controller(system.services());
    controller.setup();
    if (controller.hasTerminated())
        return 1;
    TrayAvailability tray(controller.statusItem(), TrayAvailability::systemHooks());
    tray.start();
    return app.exec();
}
