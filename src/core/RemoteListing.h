#pragma once

#include <QList>
#include <QString>
#include <optional>

// Reading what VBoxManage printed on another host. Its output is text from
// outside: parsed, never passed on to a command.
namespace RemoteListing {

struct Machine
{
    QString name;
    QString uuid;
};

// `"name" {uuid}` lines of `list vms` or `list runningvms`. Names may hold
// quotes and braces, so a line is split at its LAST ` {`; lines without a
// valid UUID (banners, warnings) are skipped.
QList<Machine> parseVms(const QString &listVms);
// The remote-desktop port of a running machine, from `showvminfo
// --machinereadable`: vrde="on" and vrdeport=N (1..65535; -1 while off).
std::optional<int> remoteDesktopPort(const QString &showvminfoMachineReadable);

} // namespace RemoteListing
