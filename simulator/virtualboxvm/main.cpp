// VirtualBoxVM stand-in, run as VirtualBox 7 runs it:
//   VirtualBoxVM --comment <name> --startvm <uuid> --no-startvm-errormsgbox
#include "MachineWindow.h"
#include "SimState.h"
#include "VBoxSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <csignal>

int main(int argc, char **argv)
{
    // A machine that is ended from outside just goes away.
    std::signal(SIGTERM, SIG_DFL);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt builds WM_CLASS from these: VirtualBox's machine windows say "VirtualBox Machine".
    qputenv("RESOURCE_NAME", "VirtualBox Machine");
    QApplication::setApplicationName(QStringLiteral("VirtualBox Machine"));
    QApplication app(argc, argv);

    QCommandLineParser parser;
    const QCommandLineOption comment(QStringLiteral("comment"), QString(), QStringLiteral("name"));
    const QCommandLineOption startvm(QStringLiteral("startvm"), QString(), QStringLiteral("uuid"));
    const QCommandLineOption noBox(QStringLiteral("no-startvm-errormsgbox"));
    parser.addOptions({ comment, startvm, noBox });
    parser.process(app);
    // Scripts may pass "{uuid}"; the state folder keys on the bare lowercase form.
    const QString uuid = VBoxSettings::normalizedUuid(parser.value(startvm));
    if (uuid.isEmpty())
        return 2;

    MachineWindow window(parser.value(comment), uuid, SimState::defaultDir());
    window.show();
    return app.exec();
}
