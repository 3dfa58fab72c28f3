#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// What the command line asks for. Help, the version and mistakes are answered
// on the terminal before anything else starts: no tray, no tool run.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    // What a running Ostrel is asked to show when it is started again.
    enum class Request { Menu, Preferences };

    struct Result
    {
        bool run = true; // false: print `output` and leave with `exitCode`
        QString output;
        bool toStandardError = false;
        int exitCode = 0;
        Request request = Request::Menu;
    };

    // arguments: the whole argument vector, the program first. Qt's own
    // options are left to Qt (see withoutToolkitOptions).
    static Result parse(const QStringList &arguments, const QString &versionText);

    // The arguments without the options every Qt program takes (-style
    // fusion, -platform offscreen, -reverse, -qwindowgeometry 640x480...),
    // with their values, in one or two dashes and with "=value". Qt reads
    // them when the application is made; nothing after "--" is touched.
    static QStringList withoutToolkitOptions(const QStringList &arguments);
};
