/*
 * Decides which program to run for a VBoxManage path by looking at the first bytes of files.
 * resolve keeps the given path unless it holds the wrapper script and a candidate proves to be a
 * binary; file access goes through the two callbacks.
 */
#include "ToolWrapper.h"

#include <QFileInfo>

bool ToolWrapper::isVirtualBoxWrapper(const QByteArray &head)
{
    // The script runs the binary of its own name from INSTALL_DIR.
    return head.startsWith("#!") && head.contains("INSTALL_DIR")
        && head.contains("\"$INSTALL_DIR/VBoxManage\"");
}

bool ToolWrapper::isBinary(const QByteArray &head)
{
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the \x7f escape.
    static const QByteArray elf("\x7f"
                                "ELF");
    static const QByteArray machO64("\xcf\xfa\xed\xfe", 4);
    static const QByteArray machOUniversal("\xca\xfe\xba\xbe", 4);
    return head.startsWith(elf) || head.startsWith(machO64) || head.startsWith(machOUniversal);
}

QStringList ToolWrapper::binaryCandidates(const QString &scriptTarget)
{
    QStringList candidates { QStringLiteral("/usr/lib/virtualbox/VBoxManage") };
    const QString beside = QFileInfo(scriptTarget).path() + QStringLiteral("/VBoxManage");
    // A script that lives in the package folder yields the same path twice, so it is listed once.
    if (!scriptTarget.isEmpty() && !candidates.contains(beside))
        candidates << beside;
    return candidates;
}

ToolWrapper::Program ToolWrapper::resolve(const QString &toolPath,
    const std::function<QByteArray(const QString &path)> &headOf,
    const std::function<QString(const QString &path)> &targetOf)
{
    Program program;
    program.path = toolPath;
    if (!isVirtualBoxWrapper(headOf(toolPath)))
        return program;
    const QString target = targetOf(toolPath);
    const QStringList candidates = binaryCandidates(target);
    for (const QString &candidate : candidates) {
        // Never the script itself, nor another script.
        if (candidate == toolPath || candidate == target || !isBinary(headOf(candidate)))
            continue;
        program.path = candidate;
        program.environment = { { QStringLiteral("PATH"), wrapperPath() } };
        // Tells VBoxManageRunner that it can go back to the script if this binary does not start.
        program.bypassesWrapper = true;
        break;
    }
    return program;
}
