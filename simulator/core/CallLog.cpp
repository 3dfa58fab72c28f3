/*
 * Each call becomes one compact JSON line at the end of calls.log in the state folder. The folder
 * must already exist, since opening the file creates only the file.
 */
#include "CallLog.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString CallLog::path(const QString &stateDir)
{
    return stateDir + QStringLiteral("/calls.log");
}

bool CallLog::append(const QString &stateDir, const QStringList &arguments)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("args"), QJsonArray::fromStringList(arguments));
    // An unset LC_ALL is logged as null and an empty one as "", so a reader can tell them apart.
    entry.insert(QStringLiteral("LC_ALL"),
        qEnvironmentVariableIsSet("LC_ALL") ? QJsonValue(qEnvironmentVariable("LC_ALL"))
                                            : QJsonValue(QJsonValue::Null));
    entry.insert(QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch());
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';

    QFile file(path(stateDir));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    return file.write(line) == line.size();
}
