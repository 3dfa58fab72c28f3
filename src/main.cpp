#include "SystemServices.h"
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
    return app.exec();
}
