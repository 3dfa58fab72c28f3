#pragma once

#include <QByteArray>
#include <QString>

// VBoxManage's error texts as VirtualBox 7.2.22 prints them on standard
// error: every line starts "VBoxManage: error: ", usually message, Details,
// Context (the call and the source line, which differ per command).
class VBoxErrors
{
public:
    enum class Command { StartVm, ControlVm, ShowVmInfo };

    static QByteArray lines(const QString &message, const QString &details = QString(),
        const QString &context = QString());
    static QByteArray machineNotFound(const QString &uuidOrName, Command command);
    static QByteArray corruptSettings(const QString &parserMessage, const QString &path);
    static QByteArray alreadyLocked(const QString &name);
    static QByteArray invalidFrontend(const QString &type);
    static QByteArray terminatedDuringStartup(const QString &name);
    static QByteArray inaccessible(Command command);
    static QByteArray notRunning(const QString &uuidOrName);
    static QByteArray alreadyPaused();
    static QByteArray invalidState(const QString &stateName, const QString &call);
    static QByteArray notPaused();
    static QByteArray syntax(const QString &message);
};
