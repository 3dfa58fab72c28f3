#pragma once

#include <QList>
#include <QString>

// Reads the machine registry the way VirtualBox does: VirtualBox.xml in its
// home folder, then the first Machine element of each registered file.
class VBoxSettings
{
public:
    struct Machine
    {
        QString uuid; // lowercase, without braces
        QString name; // "<inaccessible>" when the machine file cannot be read
        bool accessible = false;
        QString settingsFile; // the machine's .vbox file
        // <RemoteDisplay enabled="true"> under Hardware, with its
        // <Property name="TCP/Ports" value="…"/> (VirtualBox's default 3389).
        bool remoteDisplay = false;
        QString remoteDisplayPorts;
    };

    // VirtualBox's own way of saving a machine file: <file>-tmp written,
    // <file> renamed to <file>-prev, <file>-tmp renamed onto <file>. A saved
    // state sets the Machine element's stateFile; a start removes it.
    static bool setSavedState(const QString &path, bool saved);

    // VBOX_USER_HOME; else ~/.VirtualBox when it exists; else
    // $XDG_CONFIG_HOME/VirtualBox (default ~/.config/VirtualBox).
    static QString homeFolder();
    // Registered machines in registry order; empty when there is no registry.
    static QList<Machine> machines(const QString &homeFolder);
    // The parser's message when VirtualBox.xml exists but is not well-formed
    // (VirtualBox then refuses every command); empty otherwise.
    static QString settingsFileError(const QString &homeFolder);

    // "{UUID}", "uuid" → "uuid"; anything else → "".
    static QString normalizedUuid(const QString &text);
    // By UUID (any case, braces optional) or else by exact name.
    static const Machine *find(const QList<Machine> &machines, const QString &uuidOrName);
};
