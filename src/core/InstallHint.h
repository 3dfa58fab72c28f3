#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// One short line on how VirtualBox is installed on this family of systems,
// for the alerts that say it cannot be found.
class InstallHint
{
    Q_DECLARE_TR_FUNCTIONS(InstallHint)

public:
    // From the text of /etc/os-release (ID and ID_LIKE).
    static QString forOsRelease(const QByteArray &osRelease);

    // Appended to the alert for a settings file that does not exist;
    // installHint is this system's line.
    static QString missingFileNote(
        const QString &path, bool isGlobalSettingsFile, const QString &installHint);
};
