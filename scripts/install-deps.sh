#!/bin/sh
# Installs what Ostrel needs to build, run and test on Debian 12.
# Does nothing when everything is already there; needs root otherwise.
set -eu

packages="cmake make g++ pkg-config qt6-base-dev qt6-tools-dev qt6-tools-dev-tools
qt6-l10n-tools qt6-translations-l10n libpugixml-dev libxcb1-dev libxcb-ewmh-dev libgl-dev
xvfb icewm xdotool imagemagick x11-utils desktop-file-utils procps locales
dbus xfce4-panel sway waybar xwayland x11-xserver-utils qt6-wayland"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" != 0 ]; then
    echo "Missing packages:$missing" >&2
    echo "Run this script as root, or install them with apt-get." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
