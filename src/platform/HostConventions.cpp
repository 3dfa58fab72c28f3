#include "HostConventions.h"

#include "InstallHint.h"
#include "NativeSettingsBackend.h"
#include "SettingsStore.h"

#include <QFile>
#include <QSettings>
#include <locale.h>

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
    return config;
}

bool HostConventions::isLocaleAvailable(const char *locale)
{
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
