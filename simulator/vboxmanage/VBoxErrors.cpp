/*
 * Builds VBoxManage's error messages as UTF-8 bytes and leaves the printing and the exit status to
 * the caller. Most functions choose a message, a details text and a context, and hand them to
 * lines(), which puts the prefix before each one. corruptSettings() assembles its own lines, since
 * its layout differs. Nothing here keeps state between calls.
 */
#include "VBoxErrors.h"

#include "VBoxSettings.h"

namespace {
// These constants are set up during static initialization, whose order between source files is not
// fixed, so the functions below must not be called from another file's static initializer.
const QString prefix = QStringLiteral("VBoxManage: error: ");
const QString consoleDetails = QStringLiteral(
    "code VBOX_E_INVALID_VM_STATE (0x80bb0002), component ConsoleWrap, interface IConsole, "
    "callee nsISupports");

QString controlContext(const QString &call, int line)
{
    return QStringLiteral("\"%1\" at line %2 of file VBoxManageControlVM.cpp").arg(call).arg(line);
}
} // namespace

// An empty details or context drops its whole line, label included, so a call with just a message
// yields one line. The prefix is put once before each part: a message with a line break inside
// would have an unprefixed second line.
QByteArray VBoxErrors::lines(const QString &message, const QString &details, const QString &context)
{
    QString text = prefix + message + QLatin1Char('\n');
    if (!details.isEmpty())
        text += prefix + QStringLiteral("Details: ") + details + QLatin1Char('\n');
    if (!context.isEmpty())
        text += prefix + QStringLiteral("Context: ") + context + QLatin1Char('\n');
    return text.toUtf8();
}

QByteArray VBoxErrors::machineNotFound(const QString &uuidOrName, Command command)
{
    // An empty result means the text is not a UUID and is quoted as a name, just as typed.
    // Otherwise the message shows the normalized UUID in braces, which may differ from what was
    // typed.
    const QString uuid = VBoxSettings::normalizedUuid(uuidOrName);
    const QString message = uuid.isEmpty()
        ? QStringLiteral("Could not find a registered machine named '%1'").arg(uuidOrName)
        : QStringLiteral("Could not find a registered machine with UUID {%1}").arg(uuid);
    // ControlVm is the fallback of this chain, so a value added to Command would get its context
    // without any warning.
    const QString context = command == Command::StartVm
        ? QStringLiteral("\"FindMachine(Bstr(pszVM).raw(), machine.asOutParam())\" at line 907 "
                         "of file VBoxManageMisc.cpp")
        : command == Command::ShowVmInfo
        ? QStringLiteral("\"FindMachine(Bstr(VMNameOrUuid).raw(), machine.asOutParam())\" at "
                         "line 3248 of file VBoxManageInfo.cpp")
        : QStringLiteral("\"FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())\" at line "
                         "363 of file VBoxManageControlVM.cpp");
    return lines(message,
        QStringLiteral("code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component VirtualBoxWrap, "
                       "interface IVirtualBox, callee nsISupports"),
        context);
}

QByteArray VBoxErrors::corruptSettings(const QString &parserMessage, const QString &path)
{
    // The middle lines come from VirtualBox's XML reader and its build; the
    // first and the last are what a reader can rely on.
    QString text = prefix + QStringLiteral("Failed to create the VirtualBox object!\n");
    // The full stop is added here, so parserMessage has to come without one.
    text += prefix + parserMessage + QStringLiteral(".\n");
    text += prefix + QStringLiteral("Location: '%1'\n").arg(path);
    text += prefix
        + QStringLiteral("Details: code NS_ERROR_FAILURE (0x80004005), component VirtualBoxWrap, "
                         "interface IVirtualBox\n");
    return text.toUtf8();
}

// Used when a start finds its machine already on.
QByteArray VBoxErrors::alreadyLocked(const QString &name)
{
    return lines(
        QStringLiteral("The machine '%1' is already locked by a session (or being locked or "
                       "unlocked)")
            .arg(name),
        QStringLiteral("code VBOX_E_INVALID_OBJECT_STATE (0x80bb0007), component MachineWrap, "
                       "interface IMachine, callee nsISupports"),
        QStringLiteral("\"LaunchVMProcess(a->session, sessionType.raw(), "
                       "ComSafeArrayAsInParam(aBstrEnv), progress.asOutParam())\" at line 920 of "
                       "file VBoxManageMisc.cpp"));
}

QByteArray VBoxErrors::invalidFrontend(const QString &type)
{
    return lines(QStringLiteral("Invalid frontend name: '%1'").arg(type),
        QStringLiteral("code E_INVALIDARG (0x80070057), component MachineWrap, "
                       "interface IMachine, callee nsISupports"),
        QStringLiteral("\"LaunchVMProcess(a->session, sessionType.raw(), "
                       "ComSafeArrayAsInParam(aBstrEnv), progress.asOutParam())\" at "
                       "line 920 of file VBoxManageMisc.cpp"));
}

// Passes no context, so this error has two lines. The exit code 1 in the message is fixed text and
// independent of the status the caller returns.
QByteArray VBoxErrors::terminatedDuringStartup(const QString &name)
{
    return lines(QStringLiteral("The virtual machine '%1' has terminated unexpectedly during "
                                "startup with exit code 1 (0x1)")
                     .arg(name),
        QStringLiteral("code NS_ERROR_FAILURE (0x80004005), component MachineWrap, "
                       "interface IMachine"));
}

// Every command other than StartVm gets the LockMachine context.
QByteArray VBoxErrors::inaccessible(Command command)
{
    const QString context = command == Command::StartVm
        ? QStringLiteral("\"LaunchVMProcess(a->session, sessionType.raw(), "
                         "ComSafeArrayAsInParam(aBstrEnv), progress.asOutParam())\" at line 920 of "
                         "file VBoxManageMisc.cpp")
        : QStringLiteral("\"LockMachine(a->session, LockType_Shared)\" at line 369 of file "
                         "VBoxManageControlVM.cpp");
    return lines(QStringLiteral("The object functionality is limited"),
        QStringLiteral("code E_ACCESSDENIED (0x80070005), component MachineWrap, interface "
                       "IMachine, callee nsISupports"),
        context);
}

// Quotes the machine as the caller typed it, without details or context.
QByteArray VBoxErrors::notRunning(const QString &uuidOrName)
{
    return lines(QStringLiteral("Machine '%1' is not currently running.").arg(uuidOrName));
}

// Serves both a pause of a paused machine and the configured refusal of other actions on one.
QByteArray VBoxErrors::alreadyPaused()
{
    return lines(QStringLiteral("Already paused"), consoleDetails, controlContext("Pause()", 388));
}

QByteArray VBoxErrors::invalidState(const QString &stateName, const QString &call)
{
    return lines(QStringLiteral("Invalid machine state: %1").arg(stateName), consoleDetails,
        controlContext(call, 658));
}

// The state Running is written into the text, so this fits only a machine that is on and not
// paused, as control() makes sure.
QByteArray VBoxErrors::notPaused()
{
    return lines(
        QStringLiteral("Cannot resume the machine as it is not paused (machine state: Running)"),
        consoleDetails, controlContext("Resume()", 393));
}

// SimCommands pairs this with exit status 2.
QByteArray VBoxErrors::syntax(const QString &message)
{
    return lines(message);
}
