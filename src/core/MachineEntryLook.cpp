/*
 * Turns what the registry and the running-machines text say of one machine into the state, texts
 * and icon name of its entry. describe() settles the state through stateOf(), derives the texts
 * and icon from it, then replaces the texts for an inaccessible machine. Nothing is kept between
 * calls: the functions are static and work on their arguments alone.
 */
#include "MachineEntryLook.h"

#include "DisplayText.h"
#include "RunningMachines.h"

#include <algorithm>

MachineEntryLook::State MachineEntryLook::stateOf(
    const RegisteredMachine &machine, const ToolOutput &running, bool runningKnown)
{
    // The order of these tests is their precedence: an unreadable machine is Inaccessible even
    // when listed as running, and a listed one is Running or Paused even when its file says saved
    // or aborted.
    if (!machine.accessible)
        return State::Inaccessible;
    // A saved machine runs only once restored, which rewrites its file.
    if (!runningKnown)
        return machine.saved ? State::Saved : State::Unknown;
    const QString &uuid = machine.record.uuid();
    // Paused is asked only once isRunning() has said yes, so a paused machine must count as
    // running there too.
    if (RunningMachines::isRunning(uuid, running))
        return RunningMachines::isPaused(uuid, running) ? State::Paused : State::Running;
    if (machine.saved)
        return State::Saved;
    if (machine.aborted)
        return State::Aborted;
    return State::NotRunning;
}

QString MachineEntryLook::stateName(State state)
{
    // There is no default label, so a compiler can warn about a State added later; NotRunning
    // leaves the switch for the return below.
    switch (state) {
    case State::Running:
        return tr("running");
    case State::Paused:
        return tr("paused");
    case State::Saved:
        return tr("saved");
    case State::Aborted:
        return tr("aborted");
    case State::Inaccessible:
        return tr("inaccessible");
    case State::Unknown:
        return tr("state not known yet");
    case State::NotRunning:
        break;
    }
    return tr("not running");
}

QString MachineEntryLook::iconNameOf(State state)
{
    switch (state) {
    case State::Running:
        return QStringLiteral("VMRunning");
    case State::Paused:
        return QStringLiteral("VMPaused");
    case State::Saved:
        return QStringLiteral("VMSaved");
    case State::Aborted:
        return QStringLiteral("VMAborted");
    case State::Inaccessible:
        return QStringLiteral("VMInaccessible");
    case State::Unknown:
        return QStringLiteral("VMUnknown");
    case State::NotRunning:
        break;
    }
    return QStringLiteral("VMShut");
}

MachineEntryLook MachineEntryLook::describe(
    const RegisteredMachine &machine, const ToolOutput &running, bool runningKnown)
{
    MachineEntryLook look;
    look.state = stateOf(machine, running, runningKnown);
    look.title = machine.record.name();
    look.stateText = stateName(look.state);
    look.iconName = iconNameOf(look.state);
    // The tips name the machine as it may be shown, bounded: the title alone
    // stays the name as stored (it finds the entry again).
    const QString name = DisplayText::shown(look.title, DisplayText::Use::Name);
    // One arg() call fills both places, so a shown name containing %2 is left alone: "a%2" gives
    // "a%2 (running)". Chained calls would put the state inside the name.
    look.statusTip = tr("%1 (%2)").arg(name, look.stateText);
    look.toolTip = look.statusTip;
    look.accessibleDescription = look.stateText;
    if (look.state == State::Inaccessible) {
        look.enabled = false;
        look.startable = false;
        // The reason VirtualBox cannot read it, as the loader put it.
        const QString reason = DisplayText::shown(machine.reason, DisplayText::Use::Path);
        look.statusTip = tr("%1 (inaccessible: %2)").arg(name, reason);
        look.toolTip = look.statusTip;
        look.accessibleDescription = tr("inaccessible: %1").arg(reason);
    }
    return look;
}

QString MachineEntryLook::runningCount(const QList<State> &states)
{
    if (states.isEmpty())
        return tr("No virtual machines");
    const auto on = std::count_if(states.cbegin(), states.cend(), isOn);
    return tr("%1 of %2 running").arg(on).arg(states.size());
}
