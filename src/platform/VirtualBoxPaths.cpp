/*
 * Derives VirtualBox's settings folder from the environment and the home directory, and the
 * settings file from that folder.
 */
#include "VirtualBoxPaths.h"

#include <QDir>
#include <QFileInfo>

QString VirtualBoxPaths::homeFolder()
{
    const QString userHome = qEnvironmentVariable("VBOX_USER_HOME");
    if (!userHome.isEmpty())
        return userHome;
#ifdef Q_OS_MACOS
    return QDir::homePath() + QStringLiteral("/Library/VirtualBox");
#else
    // The legacy folder wins whenever it exists, as in VirtualBox itself.
    const QString legacy = QDir::homePath() + QStringLiteral("/.VirtualBox");
    if (QFileInfo(legacy).isDir())
        return legacy;
    // The XDG rules call for ignoring a relative path, so "conf" gives ~/.config/VirtualBox just
    // as an unset variable does.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/VirtualBox");
#endif
}

QString VirtualBoxPaths::settingsFile()
{
    return homeFolder() + QStringLiteral("/VirtualBox.xml");
}
