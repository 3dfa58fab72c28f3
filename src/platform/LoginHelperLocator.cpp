/*
 * Tries the candidates in order, so the helper beside the running program wins over the configured
 * one; the path returned has its links and dots resolved.
 */
#include "LoginHelperLocator.h"

#include <QCoreApplication>
#include <QFileInfo>

QString LoginHelperLocator::path()
{
    return firstExecutable(
        { QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/ostrel/loginhelper"),
            QStringLiteral(OSTREL_LIBEXECDIR "/loginhelper") });
}

QString LoginHelperLocator::firstExecutable(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return QString();
}
