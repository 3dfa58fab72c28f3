/*
 * Picks the first candidate path that is an executable regular file and returns it with symbolic
 * links and dot segments resolved.
 */
#include "LoginHelperLocator.h"

#include <QCoreApplication>
#include <QFileInfo>

QString LoginHelperLocator::path()
{
    // A non-empty override is the sole candidate: if it fails the test below, the installed places
    // are not tried.
    const QString fromEnvironment = qEnvironmentVariable("OSTREL_LOGINHELPER");
    QStringList candidates;
    if (!fromEnvironment.isEmpty())
        candidates << fromEnvironment;
    else
        candidates << QCoreApplication::applicationDirPath()
                + QStringLiteral("/../libexec/ostrel/loginhelper")
                   << QStringLiteral(OSTREL_LIBEXECDIR "/loginhelper");
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return QString();
}
