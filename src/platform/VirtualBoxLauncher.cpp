#include "VirtualBoxLauncher.h"

#include <QProcess>
#include <QStringList>

void VirtualBoxLauncher::launch()
{
#ifdef Q_OS_MACOS
    QProcess::startDetached(
        QStringLiteral("/usr/bin/open"), { QStringLiteral("-a"), QStringLiteral("VirtualBox") });
#else
    QProcess::startDetached(QStringLiteral("VirtualBox"), {});
#endif
}
