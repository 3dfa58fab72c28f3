/*
 * Turns the argument vector into a decision: run, with what to show, or print a text and leave
 * with an exit code. parse() first drops the options meant for Qt, which its own parser would
 * refuse as unknown, then checks for mistakes, help, the version and preferences in that order. It
 * neither prints nor exits; main() acts on the result.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

#include <algorithm>
#include <iterator>

namespace {
// Qt's options that take a value: QGuiApplication's, QApplication's and
// those of the X11 platform plugin.
const char *const toolkitOptionsWithValue[] = { "platform", "platformpluginpath", "platformtheme",
    "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "style", "stylesheet",
    "display", "geometry", "title", "icon", "name", "visual" };
// And those that stand alone.
const char *const toolkitSwitches[]
    = { "reverse", "widgetcount", "testability", "sync", "nograb", "dograb" };

// Expects the bare name, without dashes or value, and compares case too.
bool isOneOf(const QString &name, const char *const *first, const char *const *last)
{
    return std::any_of(
        first, last, [&name](const char *known) { return name == QLatin1String(known); });
}
} // namespace

// Walks the list once, copying what is not Qt's: "ostrel -style fusion --preferences" becomes
// "ostrel --preferences".
QStringList CommandLine::withoutToolkitOptions(const QStringList &arguments)
{
    QStringList kept = arguments.mid(0, 1); // the program
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The separator is kept, so the parser takes what follows as plain arguments, and parse()
        // then reports the first of them as unexpected.
        if (argument == QLatin1String("--")) {
            kept += arguments.mid(i);
            break;
        }
        if (!argument.startsWith(QLatin1Char('-'))) {
            kept << argument;
            continue;
        }
        // "--style=fusion" gives the name "style" with its value attached. A lone "-" gives an
        // empty name, matches nothing and is kept.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool valueAttached = equals >= 0;
        if (valueAttached)
            name.truncate(equals);
        if (isOneOf(name, std::begin(toolkitOptionsWithValue), std::end(toolkitOptionsWithValue))) {
            // In "-title --help" the second word is the title, not a call for help. At the end of
            // the list this just ends the loop.
            if (!valueAttached)
                ++i; // its value, which may look like anything
            continue;
        }
        // A switch with a value, such as "-reverse=1", is not taken for Qt's and stays for the
        // parser to refuse.
        if (!valueAttached && isOneOf(name, std::begin(toolkitSwitches), std::end(toolkitSwitches)))
            continue;
        if (valueAttached && name == QLatin1String("qmljsdebugger"))
            continue;
        kept << argument;
    }
    return kept;
}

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

    // The defaults mean run and show the menu; each branch below sets just what differs.
    Result result;
    // The parser takes the first entry as the program, so an empty vector still needs one.
    const QStringList ours = arguments.isEmpty() ? QStringList { QStringLiteral("ostrel") }
                                                 : withoutToolkitOptions(arguments);
    // Mistakes win over help: "--help --bogus" ends with status 2 and the error on standard error.
    if (!parser.parse(ours)) {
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
    // Help and the version keep status 0 and standard output; with both given, help is shown.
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
