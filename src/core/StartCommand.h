#pragma once

#include <QString>
#include <QStringList>

class SettingsStore;

// The VBoxManage command line that starts a machine the way its options ask.
class StartCommand
{
public:
    // "startvm" [--type vrdp|headless] uuid; remote desktop wins over headless.
    static QStringList startArguments(const SettingsStore &store, const QString &uuid);
};
