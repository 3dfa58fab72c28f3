/*
 * Turns config.json in the state folder into a SimConfig. Without a readable file the defaults
 * from the header stand; otherwise each field is overwritten, so each needs a fallback equal to
 * its default.
 */
#include "SimConfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

QString SimConfig::path(const QString &stateDir)
{
    return stateDir + QStringLiteral("/config.json");
}

SimConfig SimConfig::load(const QString &stateDir)
{
    SimConfig config;
    QFile file(path(stateDir));
    if (!file.open(QIODevice::ReadOnly))
        return config;
    // Text that does not parse gives an empty object, so every field below takes its fallback.
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    config.failStart = json.value(QStringLiteral("failStart")).toString();
    config.alreadyPausedAnswer = json.value(QStringLiteral("alreadyPausedAnswer")).toBool();
    // A plain toInt() would turn a missing key into 0 instead of "no limit".
    config.alreadyPausedTimes = json.value(QStringLiteral("alreadyPausedTimes")).toInt(-1);
    config.invalidUtf8 = json.value(QStringLiteral("invalidUtf8")).toBool();
    config.wrapperWarning = json.value(QStringLiteral("wrapperWarning")).toBool();
    config.listDelayMs = json.value(QStringLiteral("listDelayMs")).toInt();
    config.controlDelayMs = json.value(QStringLiteral("controlDelayMs")).toInt();
    config.startDelayMs = json.value(QStringLiteral("startDelayMs")).toInt();
    config.guestIgnoresPowerButton = json.value(QStringLiteral("guestIgnoresPowerButton")).toBool();
    config.neverAnswer = json.value(QStringLiteral("neverAnswer")).toString();
    config.flood = json.value(QStringLiteral("flood")).toString();
    // Named again here because toString() alone would replace the member's default with an empty
    // string.
    config.floodStream
        = json.value(QStringLiteral("floodStream")).toString(QStringLiteral("stdout"));
    config.floodBytes = json.value(QStringLiteral("floodBytes")).toInteger();
    return config;
}
