/*
 * Leaves the traces of a start or stop in a machine's own folder: lines in Logs/VBox.log and a new
 * lastStateChange in its settings file. An empty settings path means there is no folder to touch.
 * Failures are not reported, so callers cannot tell whether anything was written.
 */
#include "MachineFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>

namespace {
QString logPath(const QString &settingsFile)
{
    return QFileInfo(settingsFile).absolutePath() + QStringLiteral("/Logs/VBox.log");
}

QByteArray now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
}

void appendLine(const QString &path, const QByteArray &line)
{
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(now() + ' ' + line + '\n');
}

void saveStateChange(const QString &settingsFile)
{
    pugi::xml_document document;
    const QByteArray path = QFile::encodeName(settingsFile);
    if (!document.load_file(path.constData()))
        return;
    pugi::xml_node machine = document.document_element().child("Machine");
    if (!machine)
        return;
    // An existing stamp is overwritten, so the element never gains a second one.
    pugi::xml_attribute stamp = machine.attribute("lastStateChange");
    if (!stamp)
        stamp = machine.append_attribute("lastStateChange");
    stamp.set_value(now().constData());
    const QByteArray temporary = path + "-tmp";
    if (!document.save_file(temporary.constData(), "  "))
        return;
    // As VirtualBox keeps it: the previous file as -prev, the new one renamed in.
    const QString previous = settingsFile + QStringLiteral("-prev");
    // The old -prev must go first, because QFile::rename() does not overwrite.
    QFile::remove(previous);
    QFile::rename(settingsFile, previous);
    QFile::rename(QFile::decodeName(temporary), settingsFile);
}
} // namespace

void MachineFolder::started(const QString &settingsFile, const QString &name)
{
    if (settingsFile.isEmpty())
        return;
    const QString path = logPath(settingsFile);
    // Needed before the log is opened, as QFile creates no folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path + QStringLiteral(".3"));
    // Counts down so that each target is free: .2 moves to .3, then .1 to .2. Going up, .1 would
    // find .2 still there and stay put. Logs that do not exist are simply passed over.
    for (int n = 2; n >= 1; --n)
        QFile::rename(path + QLatin1Char('.') + QString::number(n),
            path + QLatin1Char('.') + QString::number(n + 1));
    // With the last log moved aside, the line below begins a new file.
    QFile::rename(path, path + QStringLiteral(".1"));
    appendLine(path, "VirtualBox VM (simulated) starting: " + name.toUtf8());
    saveStateChange(settingsFile);
}

void MachineFolder::stopped(const QString &settingsFile)
{
    if (settingsFile.isEmpty())
        return;
    appendLine(logPath(settingsFile), "Powering off");
    saveStateChange(settingsFile);
}
