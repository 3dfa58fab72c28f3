#pragma once

#include "MachineSource.h"

// The machines of this computer: VirtualBox's own tool, options by UUID.
class LocalMachineSource : public MachineSource
{
public:
    explicit LocalMachineSource(ToolRunner &runner)
        : m_runner(runner)
    {
    }
    ToolRunner &runner() override { return m_runner; }
    QString optionsKey(const QString &uuid) const override { return uuid; }
    QStringList startArguments(const SettingsStore &store, const QString &uuid) const override;
    bool isWindowless(const SettingsStore &store, const QString &uuid) const override;

private:
    ToolRunner &m_runner;
};
