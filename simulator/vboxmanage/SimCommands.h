#pragma once

#include "SimConfig.h"
#include "SimState.h"
#include "VBoxSettings.h"

#include <QByteArray>
#include <QStringList>

class WindowLauncher;

// The VBoxManage commands Ostrel uses, answered from the state folder in
// VirtualBox's own output forms, streams and exit statuses.
class SimCommands
{
public:
    struct Reply
    {
        QByteArray out;
        QByteArray err;
        int exitCode = 0;
    };

    SimCommands(const SimConfig &config, SimState &state,
        const QList<VBoxSettings::Machine> &machines, WindowLauncher &windows);

    Reply run(const QStringList &arguments);

    // How long to wait before taking the state lock, as the switches ask.
    static int delayMs(const SimConfig &config, const QStringList &arguments);

private:
    Reply list(const QStringList &arguments) const;
    Reply showVmInfo(const QStringList &arguments) const;
    Reply startVm(const QStringList &arguments);
    Reply controlVm(const QStringList &arguments);
    Reply control(const VBoxSettings::Machine &machine, const QString &action);
    Reply powerDown(const VBoxSettings::Machine &machine, bool withProgress);
    bool answersAlreadyPaused();

    SimConfig m_config;
    SimState &m_state;
    QList<VBoxSettings::Machine> m_machines;
    WindowLauncher &m_windows;
};
