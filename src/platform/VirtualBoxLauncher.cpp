/*
 * Resolves a program path and starts it as a process of its own. launchOrAlert() calls launch(),
 * which hands the PATH variable to program() and starts what comes back. An empty path or a failed
 * start comes back as false, and launchOrAlert() then shows the user an alert.
 */
#include "VirtualBoxLauncher.h"

#include "HostConventions.h"
#include "UserPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {
const QString programName = QStringLiteral("VirtualBox");

// Namespace functions have no tr() of their own, so the translation context is given by name here.
QString translate(const char *text)
{
    return QCoreApplication::translate("VirtualBoxLauncher", text);
}
} // namespace

QString VirtualBoxLauncher::program(const QString &storedFolder, const QString &searchPath)
{
#ifdef Q_OS_MACOS
    // `open -a` takes the application bundle itself.
    Q_UNUSED(searchPath);
    // Without a stored folder the bare application name goes to "open -a", which looks the
    // application up itself.
    return storedFolder.isEmpty() ? programName : storedFolder;
#else
    // A stored folder without an executable file of that name is no error: the search goes on
    // along searchPath.
    if (!storedFolder.isEmpty()) {
        const QFileInfo inFolder(QDir(storedFolder).filePath(programName));
        if (inFolder.isFile() && inFolder.isExecutable())
            return inFolder.absoluteFilePath();
    }
    const QStringList folders = searchPath.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    // Given no folder, Qt would search the process's PATH instead.
    if (folders.isEmpty())
        return QString();
    // An empty result means not found, which launch() takes as nothing to start.
    return QStandardPaths::findExecutable(programName, folders);
#endif
}

bool VirtualBoxLauncher::launch(const QString &storedFolder)
{
    const QString path = program(storedFolder, qEnvironmentVariable("PATH"));
    if (path.isEmpty())
        return false;
        // Detached: only the start itself is waited for, never the program.
#ifdef Q_OS_MACOS
    return QProcess::startDetached(QStringLiteral("/usr/bin/open"), { QStringLiteral("-a"), path });
#else
    return QProcess::startDetached(path, {});
#endif
}

bool VirtualBoxLauncher::launchOrAlert(const QString &storedFolder, UserPrompts &prompts)
{
    if (launch(storedFolder))
        return true;
    UserPrompts::Alert alert;
    alert.message = translate("Failed to launch VirtualBox");
    alert.informative = storedFolder.isEmpty()
        ? translate("There is no VirtualBox program on the search path (PATH).")
        : translate("There is no VirtualBox program in %1 or on the search path (PATH).")
              .arg(storedFolder);
    alert.informative += QLatin1Char('\n') + HostConventions::installHint();
    alert.defaultButton = translate("OK");
    prompts.showAlert(alert);
    return false;
}
