/*
 * Answers what differs between macOS and the other systems, with the branches chosen at compile
 * time. runnerConfig() gathers much of it: it takes in toolLocale() and installHint(), and passes
 * fileHead() on for resolving a tool's path. installHint(), and toolLocale() outside macOS, keep
 * their first answer for the life of the process, while virtualBoxHome() and loginHelperPath()
 * look at the environment or the disk at each call.
 */
#include "HostConventions.h"

#include "InstallHint.h"
#include "NativeSettingsBackend.h"
#include "SettingsStore.h"
#include "ToolWrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QSettings>
#include <locale.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

QString HostConventions::virtualBoxHome()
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
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset; its meaning would change with the current
    // folder.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/VirtualBox");
#endif
}

QString HostConventions::virtualBoxSettingsFile()
{
    // Only builds the path: the file need not exist yet.
    return virtualBoxHome() + QStringLiteral("/VirtualBox.xml");
}

VBoxManageRunner::Config HostConventions::runnerConfig()
{
    VBoxManageRunner::Config config;
    config.fixedToolPath = QStringLiteral("/usr/bin/VBoxManage");
#ifdef Q_OS_MACOS
    config.defaultApplicationFolder = QStringLiteral("/Applications/VirtualBox.app");
    config.toolInFolder
        = { QStringLiteral("Contents"), QStringLiteral("MacOS"), QStringLiteral("VBoxManage") };
#else
    config.defaultApplicationFolder = QStringLiteral("/usr/lib/virtualbox");
    config.toolInFolder = { QStringLiteral("VBoxManage") };
#endif
    config.lcAll = toolLocale();
    config.installHint = installHint();
#ifndef Q_OS_MACOS
    // canonicalFilePath() gives an empty string for a path that does not exist, so that is what
    // the resolver gets for a dangling link.
    config.programFor = [](const QString &tool) {
        return ToolWrapper::resolve(tool, fileHead,
            [](const QString &path) { return QFileInfo(path).canonicalFilePath(); });
    };
#endif
#ifdef Q_OS_MACOS
    config.downloadPage = QStringLiteral("https://www.virtualbox.org/wiki/Downloads");
#else
    config.downloadPage = QStringLiteral("https://www.virtualbox.org/wiki/Linux_Downloads");
#endif
    return config;
}

QByteArray HostConventions::fileHead(const QString &path)
{
    // Only a regular file: a FIFO put there would block the open.
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // A shorter file gives all its bytes, so the result may be smaller than HeadBytes.
    return file.read(ToolWrapper::HeadBytes);
}

bool HostConventions::isLocaleAvailable(const char *locale)
{
    // Loads the locale as an object of its own, which leaves the process's current locale alone.
    // The object has to be freed after a successful load.
    locale_t loaded = newlocale(LC_ALL_MASK, locale, locale_t(0));
    if (loaded == locale_t(0))
        return false;
    freelocale(loaded);
    return true;
}

QString HostConventions::toolLocale()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("en_US.UTF-8");
#else
    // Debian installs en_US.UTF-8 only on request; C.UTF-8 is always there.
    static const QString chosen = isLocaleAvailable("en_US.UTF-8") ? QStringLiteral("en_US.UTF-8")
                                                                   : QStringLiteral("C.UTF-8");
    return chosen;
#endif
}

QString HostConventions::installHint()
{
#ifdef Q_OS_MACOS
    static const QString hint = QCoreApplication::translate(
        "InstallHint", "Install VirtualBox with the macOS package from the VirtualBox website.");
#else
    static const QString hint = [] {
        QFile file(QStringLiteral("/etc/os-release"));
        // When this open fails, the same object is pointed at the second path. isOpen() below then
        // tells the two cases apart: an open first file is used as it is, otherwise the second one
        // is tried, and if that fails too the hint is made from empty contents.
        if (!file.open(QIODevice::ReadOnly))
            file.setFileName(QStringLiteral("/usr/lib/os-release"));
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
            return InstallHint::forOsRelease(QByteArray());
        // A few lines; more would be no os-release file.
        return InstallHint::forOsRelease(file.read(64 * 1024));
    }();
#endif
    return hint;
}

// Giving -w twice lifts the limit on line width, so long command lines are not cut. In the Linux
// format, the empty titles after pid= and args= also suppress the header line; the macOS form
// leaves ps its default columns and header.
RunningMachines::ProcessList HostConventions::processList()
{
    RunningMachines::ProcessList list;
    list.program = QStringLiteral("/bin/ps");
#ifdef Q_OS_MACOS
    list.arguments = { QStringLiteral("-A"), QStringLiteral("-w"), QStringLiteral("-w") };
#else
    // procps prints only the command name unless asked for the whole command
    // line; an explicit format also ignores PS_FORMAT.
    list.arguments = { QStringLiteral("-A"), QStringLiteral("-w"), QStringLiteral("-w"),
        QStringLiteral("-o"), QStringLiteral("pid=,args=") };
#endif
    return list;
}

std::unique_ptr<SettingsStore> HostConventions::openSettings()
{
#ifdef Q_OS_MACOS
    return std::make_unique<SettingsStore>(
        std::make_unique<NativeSettingsBackend>(std::make_unique<QSettings>()));
#else
    return SettingsStore::openDefault();
#endif
}

QString HostConventions::loginHelperPath()
{
    return firstExecutable(
        { QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/ostrel/loginhelper"),
            QStringLiteral(OSTREL_LIBEXECDIR "/loginhelper") });
}

// The first match wins, so the order of the candidates is their priority. Both tests follow links,
// and the path returned has links and dots resolved: without links,
// /usr/bin/../libexec/ostrel/loginhelper becomes /usr/libexec/ostrel/loginhelper.
QString HostConventions::firstExecutable(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return QString();
}

std::int32_t HostConventions::osVersion()
{
#ifdef Q_OS_MACOS
    const auto version = QOperatingSystemVersion::current();
    // Each part takes one hex digit, so the last is capped at 9: 10.9.5 gives 0x1000 | 0x90 | 5 =
    // 0x1095, and 10.4.11 gives 0x1049.
    if (version.majorVersion() == 10 && version.minorVersion() < 10)
        return 0x1000 | (version.minorVersion() << 4) | qMin(version.microVersion(), 9);
#endif
    // Mac OS X 10.10 and later report 0x1099, as does every other system.
    return OsVersion::Current;
}

void HostConventions::releaseFreedMemory()
{
#ifdef __GLIBC__
    // Zero asks glibc to leave no spare room at the top of the heap.
    malloc_trim(0);
#endif
}
