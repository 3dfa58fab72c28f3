#include "RunningOsVersion.h"

#include <QOperatingSystemVersion>

std::int32_t OsVersion::running()
{
#ifdef Q_OS_MACOS
    const auto version = QOperatingSystemVersion::current();
    if (version.majorVersion() == 10 && version.minorVersion() < 10)
        return 0x1000 | (version.minorVersion() << 4) | qMin(version.microVersion(), 9);
#endif
    // Mac OS X 10.10 and later report 0x1099, as does every other system.
    return Current;
}
