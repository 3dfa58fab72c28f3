#include "CommandLine.h"

#include <QCommandLineParser>

CommandLine::Result CommandLine::parse(const QStringList &arguments, const QString &versionText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(tr("A tray menu for your VirtualBox machines."));
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, tr("Show this help and exit."));
    const QCommandLineOption version(
        { QStringLiteral("v"), QStringLiteral("version") }, tr("Show the version and exit."));
    const QCommandLineOption preferences(QStringLiteral("preferences"),
        tr("Open the Preferences window (of the Ostrel that already runs, if one does)."));
    parser.addOptions({ help, version, preferences });

    Result result;
    const QString program = arguments.isEmpty() ? QStringLiteral("ostrel") : arguments.first();
    if (!parser.parse(arguments.isEmpty() ? QStringList { program } : arguments)) {
        result.run = false;
        result.toStandardError = true;
        result.exitCode = 2;
        result.output = parser.errorText() + QLatin1Char('\n') + parser.helpText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.run = false;
        result.toStandardError = true;
        result.exitCode = 2;
        result.output = tr("Unexpected argument '%1'.").arg(parser.positionalArguments().first())
            + QLatin1Char('\n') + parser.helpText();
        return result;
    }
    if (parser.isSet(help)) {
        result.run = false;
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.run = false;
        result.output = QStringLiteral("ostrel %1\n").arg(versionText);
        return result;
    }
    if (parser.isSet(preferences))
        result.request = Request::Preferences;
    return result;
}
