/*
 * Answers one VBoxManage command line from the machines read out of the settings files and the
 * power states held in SimState. run() picks a handler by the first argument. The handler checks
 * its arguments, finds the machine, and returns a Reply with the bytes for both output streams and
 * the exit status; nothing is printed here. The SimState is shared with the caller, which loads it
 * under a lock file before run() and saves it afterwards. Starting and powering down also touch
 * the machine's settings file and its folder, and may start or end a window process.
 */
#include "SimCommands.h"

#include "MachineFolder.h"
#include "VBoxErrors.h"
#include "WindowLauncher.h"

namespace {
using Reply = SimCommands::Reply;

// Leaves standard output empty. Status 1 is for a command that was understood but could not be
// carried out; callers pass 2 along with a syntax error.
Reply failure(const QByteArray &err, int exitCode = 1)
{
    return Reply { {}, err, exitCode };
}

// The two-argument arg() fills both places in one pass, so a machine name that itself contains
// "%2" comes out unchanged.
QByteArray machineLine(const VBoxSettings::Machine &machine)
{
    return QStringLiteral("\"%1\" {%2}\n").arg(machine.name, machine.uuid).toUtf8();
}

// One machine of `list --long runningvms`, as VirtualBox 7 lays out
// showvminfo: labels padded to 29 columns; the lines Ostrel does not read are
// cut to a few of their kind.
QByteArray longInfo(const VBoxSettings::Machine &machine, bool paused)
{
    // A negative field width pads on the right: "Name:" has 5 characters and gets 24 spaces, so
    // the value starts in column 30.
    auto line = [](const char *label, const QString &value) {
        return QStringLiteral("%1%2\n").arg(QLatin1String(label), -29).arg(value);
    };
    QString text;
    text += line("Name:", machine.name);
    text += line("Encryption:", QStringLiteral("disabled"));
    text += line("Groups:", QStringLiteral("/"));
    text += line("Guest OS:", QStringLiteral("Debian (64-bit)"));
    text += line("UUID:", machine.uuid);
    text += line("Config file:", machine.settingsFile);
    text += line("Hardware UUID:", machine.uuid);
    text += line("Memory size:", QStringLiteral("2048MB"));
    text += line("State:",
        QStringLiteral("%1 (since 2026-12-14T09:00:00.000000000)")
            .arg(paused ? QStringLiteral("paused") : QStringLiteral("running")));
    text += line("Snapshots:", QStringLiteral("none"));
    text += QLatin1Char('\n');
    return text.toUtf8();
}

QByteArray progress()
{
    QByteArray text;
    // Gives "0%...10%..." up to "90%..." on a single line, closed by "100%" and the only line
    // break.
    for (int percent = 0; percent < 100; percent += 10)
        text += QByteArray::number(percent) + "%...";
    return text + "100%\n";
}

// Whatever is not headless or vrdp counts as windowed, "sdl" and "separate" included. Unknown
// names must be refused beforehand, as startVm() does.
bool isWindowed(const QString &type)
{
    return type != QLatin1String("headless") && type != QLatin1String("vrdp");
}
} // namespace

// The configuration and the machine list are copied, while the state and the launcher are kept as
// references and must outlive this object.
SimCommands::SimCommands(const SimConfig &config, SimState &state,
    const QList<VBoxSettings::Machine> &machines, WindowLauncher &windows)
    : m_config(config)
    , m_state(state)
    , m_machines(machines)
    , m_windows(windows)
{
}

// Static, because the caller needs the answer before it has loaded a state or built a SimCommands.
// Commands not named here, and an empty command line, wait 0 ms.
int SimCommands::delayMs(const SimConfig &config, const QStringList &arguments)
{
    const QString command = arguments.value(0);
    if (command == QLatin1String("startvm"))
        return config.startDelayMs;
    if (command == QLatin1String("controlvm"))
        return config.controlDelayMs;
    if (command == QLatin1String("list"))
        return config.listDelayMs;
    return 0;
}

// With no arguments value(0) is an empty string, which matches no command and ends in the syntax
// error with status 2. Handlers get the arguments without the command name.
Reply SimCommands::run(const QStringList &arguments)
{
    const QString command = arguments.value(0);
    if (command == QLatin1String("--version") || command == QLatin1String("-v"))
        return Reply { "7.0.12r159484\n", {}, 0 };
    if (command == QLatin1String("list"))
        return list(arguments.mid(1));
    if (command == QLatin1String("showvminfo"))
        return showVmInfo(arguments.mid(1));
    if (command == QLatin1String("startvm"))
        return startVm(arguments.mid(1));
    if (command == QLatin1String("controlvm"))
        return controlVm(arguments.mid(1));
    return failure(VBoxErrors::syntax(QStringLiteral("Invalid command '%1'").arg(command)), 2);
}

Reply SimCommands::list(const QStringList &arguments) const
{
    QStringList rest = arguments;
    // Both removals must run, so they are added rather than joined with ||, which would skip the
    // second once the first had found something. "list --long -l vms" thus leaves just "vms".
    const bool longForm
        = rest.removeAll(QStringLiteral("--long")) + rest.removeAll(QStringLiteral("-l")) > 0;
    const QString what = rest.value(0);
    const bool all = what == QLatin1String("vms");
    if (!all && what != QLatin1String("runningvms"))
        return failure(VBoxErrors::syntax(QStringLiteral("Unknown subcommand '%1'").arg(what)), 2);
    Reply reply;
    for (const VBoxSettings::Machine &machine : m_machines) {
        if (!all && !m_state.isOn(machine.uuid))
            continue;
        // A machine that is not accessible gets the short line even in the long form.
        if (longForm && machine.accessible)
            reply.out += longInfo(
                machine, m_state.machine(machine.uuid).power == SimState::Power::Paused);
        else
            reply.out += machineLine(machine);
    }
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. They follow the running machines as a
    // line of their own, even when no machine is on.
    if (m_config.invalidUtf8 && !all)
        reply.out += "\xff\xfe\n";
    return reply;
}

namespace {
// A machine-readable string value: VirtualBox escapes the quote and the
// backslash with a backslash.
QString quotedValue(const QString &value)
{
    QString escaped = value;
    // The backslash goes first; done second, it would double the backslashes just put before the
    // quotes. The name a"b becomes "a\"b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

// `showvminfo --machinereadable`, as VirtualBox prints it (VBoxManageInfo):
// key=value lines, strings quoted, the Ostrel reads among a few others.
// vrdeport is the port the running server listens on, -1 while the machine
// is off; with the server off only vrde="off" is printed.
Reply SimCommands::showVmInfo(const QStringList &arguments) const
{
    QStringList rest = arguments;
    const bool machineReadable = rest.removeAll(QStringLiteral("--machinereadable")) > 0;
    // Exactly one argument, the machine, may remain once the switch is taken out. Any other option
    // counts as a surplus parameter.
    if (rest.size() != 1)
        return failure(VBoxErrors::syntax(QStringLiteral("Incorrect parameters")), 2);
    const VBoxSettings::Machine *machine = VBoxSettings::find(m_machines, rest.first());
    if (!machine)
        return failure(VBoxErrors::machineNotFound(rest.first(), VBoxErrors::Command::ShowVmInfo));
    if (!machineReadable)
        return Reply { longInfo(*machine, false), {}, 0 };
    const SimState::Power power = m_state.machine(machine->uuid).power;
    const QString state = power == SimState::Power::Running ? QStringLiteral("running")
        : power == SimState::Power::Paused                  ? QStringLiteral("paused")
                                                            : QStringLiteral("poweroff");
    QString text;
    text += QStringLiteral("name=%1\n").arg(quotedValue(machine->name));
    text += QStringLiteral("Encryption=\"disabled\"\n");
    text += QStringLiteral("groups=\"/\"\n");
    text += QStringLiteral("ostype=\"Debian (64-bit)\"\n");
    text += QStringLiteral("UUID=\"%1\"\n").arg(machine->uuid);
    text += QStringLiteral("CfgFile=%1\n").arg(quotedValue(machine->settingsFile));
    text += QStringLiteral("memory=2048\n");
    text += QStringLiteral("VMState=\"%1\"\n").arg(state);
    text += QStringLiteral("VMStateChangeTime=\"2026-12-14T09:00:00.000000000\"\n");
    // A list such as "5000-5010,6000" is cut at the comma to "5000-5010" and at the dash to 5000.
    // Text that is no number gives port 0.
    if (machine->remoteDisplay) {
        // The server takes the first port of its list.
        const int port = machine->remoteDisplayPorts.section(QLatin1Char(','), 0, 0)
                             .section(QLatin1Char('-'), 0, 0)
                             .toInt();
        text += QStringLiteral("vrde=\"on\"\n");
        text += QStringLiteral("vrdeport=%1\n").arg(power == SimState::Power::Off ? -1 : port);
        text += QStringLiteral("vrdeports=%1\n").arg(quotedValue(machine->remoteDisplayPorts));
        text += QStringLiteral("vrdeaddress=\"\"\n");
        text += QStringLiteral("vrdeauthtype=\"null\"\n");
        text += QStringLiteral("vrdemulticon=\"off\"\n");
        text += QStringLiteral("vrdereusecon=\"off\"\n");
        text += QStringLiteral("vrdevideochannel=\"off\"\n");
    } else {
        text += QStringLiteral("vrde=\"off\"\n");
    }
    text += QStringLiteral("SnapshotCount=0\n");
    return Reply { text.toUtf8(), {}, 0 };
}

// All refusals, and the two configured start failures, come before the first change, so a start
// that fails leaves the settings file, the state and the folder as they were.
Reply SimCommands::startVm(const QStringList &arguments)
{
    QString target;
    QString type;
    // Options may stand before or after the machine. "--type headless" uses up two arguments, and
    // a "--type" at the very end reads as an empty type. "--type=" has 7 characters, hence mid(7).
    // A second bare word is a syntax error.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--type") || argument == QLatin1String("-type"))
            type = arguments.value(++i);
        else if (argument.startsWith(QLatin1String("--type=")))
            type = argument.mid(7);
        else if (argument.startsWith(QLatin1Char('-')) || !target.isEmpty())
            return failure(
                VBoxErrors::syntax(QStringLiteral("Invalid parameter '%1'").arg(argument)), 2);
        else
            target = argument;
    }
    if (target.isEmpty())
        return failure(VBoxErrors::syntax(QStringLiteral("VM name or UUID required")), 2);

    const VBoxSettings::Machine *machine = VBoxSettings::find(m_machines, target);
    if (!machine)
        return failure(VBoxErrors::machineNotFound(target, VBoxErrors::Command::StartVm));
    if (!machine->accessible)
        return failure(VBoxErrors::inaccessible(VBoxErrors::Command::StartVm));
    // The comparison is case-sensitive: "GUI" is refused as an invalid frontend.
    static const QStringList types { "", "gui", "headless", "sdl", "separate", "vrdp" };
    if (!types.contains(type))
        return failure(VBoxErrors::invalidFrontend(type));
    if (m_state.isOn(machine->uuid))
        return failure(VBoxErrors::alreadyLocked(machine->name));

    // Repeats the machine as the caller typed it, name or UUID, whereas the failure texts below
    // use its registered name.
    const QByteArray waiting
        = QStringLiteral("Waiting for VM \"%1\" to power on...\n").arg(target).toUtf8();
    if (m_config.failStart == QLatin1String("modern"))
        return Reply { waiting, VBoxErrors::terminatedDuringStartup(machine->name), 1 };
    // This form reports the failure on standard output alone and exits with 0, so a caller has to
    // read the text to notice it.
    if (m_config.failStart == QLatin1String("old")) {
        const QString text = QStringLiteral(
            "ERROR: Virtual machine '%1' has terminated unexpectedly during startup\n"
            "Details: code NS_ERROR_FAILURE (0x80004005), component Machine, interface IMachine, "
            "callee nsISupports\n");
        return Reply { text.arg(machine->name).toUtf8(), {}, 0 };
    }

    // A start restores a saved state and drops it.
    VBoxSettings::setSavedState(machine->settingsFile, false);
    // Saved before the window starts: it ends itself once its machine is off.
    SimState::Machine running { SimState::Power::Running, 0 };
    m_state.setMachine(machine->uuid, running);
    m_state.save();
    MachineFolder::started(machine->settingsFile, machine->name);
    // The pid is known only after the start, so the record is set a second time; the caller's save
    // after run() writes it out. If the window does not start, pid 0 is recorded and the machine
    // still counts as running.
    if (isWindowed(type)) {
        running.windowPid = m_windows.start(machine->name, machine->uuid);
        m_state.setMachine(machine->uuid, running);
    }
    return Reply { waiting
            + QStringLiteral("VM \"%1\" has been successfully started.\n").arg(target).toUtf8(),
        {}, 0 };
}

// The order of the checks decides which error wins: an unknown machine is reported before an
// unknown action, and both before a machine that is off. Arguments after the action are ignored.
Reply SimCommands::controlVm(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return failure(VBoxErrors::syntax(QStringLiteral("Not enough parameters")), 2);
    const QString target = arguments.at(0);
    const VBoxSettings::Machine *machine = VBoxSettings::find(m_machines, target);
    if (!machine)
        return failure(VBoxErrors::machineNotFound(target, VBoxErrors::Command::ControlVm));
    // control() relies on this list: what its named branches leave over can only be "resume".
    static const QStringList actions { "savestate", "acpipowerbutton", "poweroff", "resume",
        "pause" };
    if (!actions.contains(arguments.at(1)))
        return failure(
            VBoxErrors::syntax(QStringLiteral("Invalid parameter '%1'").arg(arguments.at(1))), 2);
    if (!machine->accessible)
        return failure(VBoxErrors::inaccessible(VBoxErrors::Command::ControlVm));
    if (!m_state.isOn(machine->uuid))
        return failure(VBoxErrors::notRunning(target));
    return control(*machine, arguments.at(1));
}

Reply SimCommands::control(const VBoxSettings::Machine &machine, const QString &action)
{
    SimState::Machine current = m_state.machine(machine.uuid);
    const bool paused = current.power == SimState::Power::Paused;
    // answersAlreadyPaused() counts each answer it grants, so it must stay last in the condition.
    // Placed earlier, it would use up answers on machines that are not paused or on a resume.
    if (paused && action != QLatin1String("resume") && answersAlreadyPaused()) {
        // Also on standard output, for runners that read nothing else.
        return Reply { "VBoxManage: error: Already paused\n", VBoxErrors::alreadyPaused(), 1 };
    }
    // The mark in the settings file is what tells this from a plain poweroff; the next start
    // removes it.
    if (action == QLatin1String("savestate")) {
        VBoxSettings::setSavedState(machine.settingsFile, true);
        return powerDown(machine, true);
    }
    if (action == QLatin1String("poweroff"))
        return powerDown(machine, true);
    if (action == QLatin1String("acpipowerbutton")) {
        if (paused)
            return failure(VBoxErrors::invalidState(
                QStringLiteral("Paused"), QStringLiteral("PowerButton()")));
        // The command still succeeds, with no output, and the machine stays on.
        if (m_config.guestIgnoresPowerButton)
            return Reply {};
        return powerDown(machine, false);
    }
    if (action == QLatin1String("pause")) {
        if (paused)
            return failure(VBoxErrors::alreadyPaused());
        current.power = SimState::Power::Paused;
    } else {
        if (!paused)
            return failure(VBoxErrors::notPaused());
        current.power = SimState::Power::Running;
    }
    // current is a changed copy of the stored record, so the window's pid is carried along and a
    // later powerDown() can still end that window.
    m_state.setMachine(machine.uuid, current);
    return Reply {};
}

Reply SimCommands::powerDown(const VBoxSettings::Machine &machine, bool withProgress)
{
    // The pid has to be read before the record is reset on the next line, which drops it.
    m_windows.stop(m_state.machine(machine.uuid).windowPid);
    m_state.setMachine(machine.uuid, SimState::Machine {});
    MachineFolder::stopped(machine.settingsFile);
    return Reply { {}, withProgress ? progress() : QByteArray(), 0 };
}

// Grants the configured "Already paused" answer and counts it. A negative limit means no limit.
// With a limit of 2, the counts 0 and 1 are granted and the third call sees 2 and returns false.
// The count is kept in SimState because this object serves a single command line.
bool SimCommands::answersAlreadyPaused()
{
    if (!m_config.alreadyPausedAnswer)
        return false;
    const int answered = m_state.alreadyPausedAnswers();
    if (m_config.alreadyPausedTimes >= 0 && answered >= m_config.alreadyPausedTimes)
        return false;
    m_state.setAlreadyPausedAnswers(answered + 1);
    return true;
}
