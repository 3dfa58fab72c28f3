#pragma once

#include <QString>
#include <QStringList>

class SettingsStore;
class ToolRunner;

// Where machines live and how VirtualBox's tool reaches them: this computer,
// or a host through ssh. Choosing, starting and stopping a machine go
// through its source, so the rest of the code treats every machine alike;
// sources differ in how they run the tool and find their machines.
class MachineSource
{
public:
    virtual ~MachineSource() = default;
    virtual ToolRunner &runner() = 0;
    // Where a machine's options live among "Machine Options".
    virtual QString optionsKey(const QString &uuid) const = 0;
    // The command that starts a machine the way its options ask.
    virtual QStringList startArguments(const SettingsStore &store, const QString &uuid) const = 0;
    // Started so that no window shows here: choosing it never switches.
    virtual bool isWindowless(const SettingsStore &store, const QString &uuid) const = 0;
};
