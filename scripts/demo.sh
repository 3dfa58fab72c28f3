#!/bin/bash
# Runs Ostrel on this display against the VirtualBox simulator, with a few
# sample machines in a throw-away home folder, so every menu path, the stop
# dialog and the Preferences window can be tried without VirtualBox.
# Usage: scripts/demo.sh <build-dir>
set -eu

"$(dirname "$0")/check-display.sh" || exit 1

build=$(cd "${1:-build}" && pwd)
ostrel="$build/src/ostrel"
sim="$build/sim"
for tool in "$ostrel" "$sim/VBoxManage" "$sim/VirtualBoxVM"; do
    if [ ! -x "$tool" ]; then
        echo "demo: $tool is missing; build first (make build)." >&2
        exit 1
    fi
done

demo_home=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-demo.XXXXXX")
sim_state="$demo_home/sim-state"

cleanup() {
    # End the stand-in machine windows the simulator started.
    if [ -f "$sim_state/windows.log" ]; then
        while read -r pid _; do
            if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "VirtualBoxVM" ]; then
                kill "$pid" 2>/dev/null || true
            fi
        done <"$sim_state/windows.log"
    fi
    rm -rf "$demo_home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# X clients find their credentials through HOME unless told otherwise.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
fi
export HOME="$demo_home"
export XDG_CONFIG_HOME="$demo_home/.config"
export XDG_DATA_HOME="$demo_home/.local/share"
export VBOX_USER_HOME="$demo_home/.config/VirtualBox"
export OSTREL_SIM_STATE="$sim_state"
mkdir -p "$VBOX_USER_HOME" "$XDG_CONFIG_HOME/ostrel" "$sim_state"

debian=623842dc-0947-4143-aa4e-7d180c5eb348
windows=2f4d1a0e-5b7c-4c1e-9a53-6d2b8e0f7a11
ubuntu=8c3e5f7a-1d2b-4e6f-8a9c-0b1d2e3f4a5b
oldxp=d1e2f3a4-b5c6-4d7e-8f90-a1b2c3d4e5f6

# A machine's settings file: <name> <uuid> <OS type>
write_machine() {
    mkdir -p "$VBOX_USER_HOME/Machines/$1"
    cat >"$VBOX_USER_HOME/Machines/$1/$1.vbox" <<XML
<?xml version="1.0"?>
<VirtualBox xmlns="http://www.virtualbox.org/" version="1.19-linux">
  <Machine uuid="{$2}" name="$1" OSType="$3" snapshotFolder="Snapshots">
    <Hardware>
      <Memory RAMSize="2048"/>
    </Hardware>
  </Machine>
</VirtualBox>
XML
}
write_machine "Debian 12" "$debian" "Debian_64"
write_machine "Windows 11" "$windows" "Windows11_64"
write_machine "Ubuntu Server (headless)" "$ubuntu" "Ubuntu_64"
write_machine "Old XP" "$oldxp" "WindowsXP"

cat >"$VBOX_USER_HOME/VirtualBox.xml" <<XML
<?xml version="1.0"?>
<VirtualBox xmlns="http://www.virtualbox.org/" version="1.12-linux">
  <Global>
    <MachineRegistry>
      <MachineEntry uuid="{$debian}" src="$VBOX_USER_HOME/Machines/Debian 12/Debian 12.vbox"/>
      <MachineEntry uuid="{$windows}" src="$VBOX_USER_HOME/Machines/Windows 11/Windows 11.vbox"/>
      <MachineEntry uuid="{$ubuntu}" src="$VBOX_USER_HOME/Machines/Ubuntu Server (headless)/Ubuntu Server (headless).vbox"/>
      <MachineEntry uuid="{$oldxp}" src="$VBOX_USER_HOME/Machines/Old XP/Old XP.vbox"/>
    </MachineRegistry>
    <SystemProperties defaultMachineFolder="$demo_home/VirtualBox VMs"/>
  </Global>
</VirtualBox>
XML

# Ostrel's settings: the simulator as VirtualBox, the menu order, one machine
# headless and one hidden. Options of a machine missing from the order would
# be reset, so the order is written too.
cat >"$XDG_CONFIG_HOME/ostrel/ostrel.json" <<JSON
{
    "VMAppLocation": "$sim",
    "Machines": [
        { "Name": "Debian 12", "UUID": "$debian" },
        { "Name": "Windows 11", "UUID": "$windows" },
        { "Name": "Ubuntu Server (headless)", "UUID": "$ubuntu" },
        { "Name": "Old XP", "UUID": "$oldxp" }
    ],
    "Machine Options": {
        "$debian": { "VMMachineName": "Debian 12" },
        "$windows": { "VMMachineName": "Windows 11" },
        "$ubuntu": { "VMMachineName": "Ubuntu Server (headless)", "VMHeadless": true },
        "$oldxp": { "VMMachineName": "Old XP", "VMHideFromMenu": true }
    }
}
JSON

# One machine already runs, in its own window.
"$sim/VBoxManage" startvm "$debian" --type gui >/dev/null

echo "demo: Ostrel is in the tray; choose Quit in its menu to end the demo."
"$ostrel"
