#pragma once

#include <QString>

// What VirtualBox changes in a machine's folder when the machine starts or
// stops: a start renames Logs/VBox.log to VBox.log.1 (and so on up to .3)
// and opens a new one; every change of state is saved into the machine's
// settings file (its lastStateChange), written beside it and renamed over
// it. Failures are ignored: VirtualBox runs the machine all the same.
class MachineFolder
{
public:
    static void started(const QString &settingsFile, const QString &name);
    static void stopped(const QString &settingsFile);
};
