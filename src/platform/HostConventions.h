#pragma once

#include "OsVersion.h"
#include "RunningMachines.h"
#include "VBoxManageRunner.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class SettingsStore;

// What differs from one system to the next: where VirtualBox and its files
// live, the locale its tool runs under, how it is installed, how the process
// list is asked for, where Ostrel keeps its settings and its login helper,
// and the system's version. The core takes these as values; the composition
// root hands them in.
namespace HostConventions {
// The folder of VirtualBox.xml, found the way VirtualBox finds it:
// $VBOX_USER_HOME; on Linux ~/.VirtualBox when it exists, else
// $XDG_CONFIG_HOME/VirtualBox (~/.config/VirtualBox).
QString virtualBoxHome();
QString virtualBoxSettingsFile();

// VBoxManage's places, locale and install hint, with the core's defaults for
// the rest.
// VirtualBox's wrapper script at the fixed place gives way to the binary it
// runs.
VBoxManageRunner::Config runnerConfig();
// A regular file's first bytes (ToolWrapper::HeadBytes at most); empty when
// it is no regular file or cannot be read.
QByteArray fileHead(const QString &path);

// The LC_ALL value VBoxManage runs under. VirtualBox converts its output to
// the locale's character set, so the locale must be a UTF-8 one that exists:
// "en_US.UTF-8" where that locale is installed (always on macOS), else
// "C.UTF-8".
QString toolLocale();
// Whether the C library can load the locale.
bool isLocaleAvailable(const char *locale);

// One line on how VirtualBox is installed on this system; read once.
QString installHint();

// The process list with each process's pid and whole command line.
RunningMachines::ProcessList processList();

// The settings store of this system: the JSON file in the user's
// configuration folder; the user defaults on macOS.
std::unique_ptr<SettingsStore> openSettings();

// Where the loginhelper tool is: beside the installed program
// (<bindir>/../libexec/ostrel), else the configured libexec folder. Empty
// when neither is an executable file.
QString loginHelperPath();
QString firstExecutable(const QStringList &candidates);

// This system's version in OsVersion's terms.
std::int32_t osVersion();

// Hands memory the C library keeps after frees back to the system. Reading
// the machine files leaves freed buffers in the allocator's pools (one per
// worker thread; about a megabyte at a thousand machines) that glibc would
// otherwise keep for the life of the program.
void releaseFreedMemory();
} // namespace HostConventions
