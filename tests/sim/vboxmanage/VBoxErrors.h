#pragma once

#include <QByteArray>
#include <QString>

// VBoxManage's error texts as VirtualBox 7 prints them on standard error:
// every line starts "VBoxManage: error: ", usually message, Details, Context.
class VBoxErrors
{
public:
    static QByteArray lines(const QString &message, const QString &details = QString(),
        const QString &context = QString());
    static QByteArray machineNotFound(const QString &uuidOrName);
    static QByteArray alreadyLocked(const QString &name);
    static QByteArray invalidFrontend(const QString &type);
    static QByteArray terminatedDuringStartup(const QString &name);
    static QByteArray inaccessible(const QString &uuid);
    static QByteArray notRunning(const QString &uuidOrName);
    static QByteArray alreadyPaused();
    static QByteArray invalidState(const QString &stateName, const QString &call);
    static QByteArray notPaused();
    static QByteArray syntax(const QString &message);
};
