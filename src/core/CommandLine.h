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

    // arguments: the whole argument vector, the program first.
    static Result parse(const QStringList &arguments, const QString &versionText);
};
