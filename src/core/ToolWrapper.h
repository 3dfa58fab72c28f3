#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// VirtualBox's Linux packages put a shell script at /usr/bin/VBoxManage
// (VBox.sh): on every run it looks for VBoxSVC with ps, grep and awk, may
// print a driver warning on standard output, and then runs the binary in
// VirtualBox's folder. That costs a third to half a second per run. Where
// the tool found is that script and the binary is there, the binary is run
// directly, with the PATH the script gives it.
class ToolWrapper
{
public:
    // What to run for a tool found at a path.
    struct Program
    {
        QString path;
        // Set in the program's environment: what the wrapper would set.
        QList<std::pair<QString, QString>> environment;
        bool bypassesWrapper = false;
    };

    // The wrapper's own PATH.
    static QString wrapperPath() { return QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"); }
    // How much of a file is read to tell what it is.
    static constexpr qint64 HeadBytes = 64 * 1024;

    // The first bytes of a file are those of VirtualBox's wrapper script.
    static bool isVirtualBoxWrapper(const QByteArray &head);
    // The first bytes of a file are those of a program (ELF or Mach-O).
    static bool isBinary(const QByteArray &head);
    // Where the binary may be, in the wrapper's order: VirtualBox's package
    // folder first, then the folder the script really lives in.
    static QStringList binaryCandidates(const QString &scriptTarget);

    // The program to run for the tool at toolPath. headOf gives a file's
    // first bytes (empty when it cannot be read); targetOf the file a path
    // finally names (links followed).
    static Program resolve(const QString &toolPath,
        const std::function<QByteArray(const QString &path)> &headOf,
        const std::function<QString(const QString &path)> &targetOf);
};
