#pragma once

#include <QString>

// Starts and ends the VirtualBoxVM stand-in that sits beside this program.
class WindowLauncher
{
public:
    explicit WindowLauncher(const QString &stateDir);

    // Detached, as VirtualBox 7 runs it; returns its pid, 0 on failure.
    qint64 start(const QString &name, const QString &uuid);
    void stop(qint64 pid);

private:
    QString m_stateDir;
};
