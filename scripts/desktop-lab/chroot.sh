#!/bin/sh
# Builds (or brings up to date) a Debian 12 chroot with KDE Plasma and GNOME
# Shell (with its AppIndicator extension) and what building Ostrel needs, and
# runs commands in it with /proc, /sys, /dev and /dev/pts mounted for the
# command's duration. The desktops bring many D-Bus services and daemons,
# which is why they live in a chroot and never on the machine itself.
#
#   chroot.sh prepare DIR          debootstrap DIR when empty, install packages
#   chroot.sh run DIR CMD ARGS...  run CMD in DIR as root, mounts undone after
#
# OSTREL_DEBIAN_MIRROR names the archive for debootstrap (its default when
# unset). With OSTREL_CHROOT_SOURCE set, `run` also shows that folder (the
# source with its build) at the same path inside: the chroot is the same
# Debian 12, so the programs built outside run inside as they are.
# Needs root, debootstrap and network access to the Debian archive.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

# What building Ostrel needs, then the desktops, then the lab's own tools.
packages="$(sed -e 's/#.*//' "$here/../deps/run.list")
ccache locales fonts-dejavu-core
plasma-workspace plasma-desktop kwin-x11
gnome-shell gnome-shell-extension-appindicator dconf-cli dconf-gsettings-backend dconf-service
dbus-daemon dbus-bin libglib2.0-bin xvfb xdotool x11-utils imagemagick"

die() { echo "chroot.sh: $*" >&2; exit 1; }

mounted=""
unmount_all() {
    # Reverse order: /dev/pts before /dev.
    for point in $mounted; do
        umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
    done
    mounted=""
}

mount_one() { # TYPE-OR-bind SOURCE TARGET
    target=$3
    mkdir -p "$target"
    if mountpoint -q "$target"; then
        return 0 # someone else's mount (a run still in progress): leave it
    fi
    if [ "$1" = bind ]; then
        mount --bind "$2" "$target"
    else
        mount -t "$1" "$2" "$target"
    fi
    mounted="$target $mounted"
}

mount_all() {
    root=$1
    trap unmount_all EXIT
    trap 'unmount_all; exit 130' INT TERM HUP
    mount_one proc proc "$root/proc"
    mount_one sysfs sysfs "$root/sys"
    mount_one bind /dev "$root/dev"
    mount_one devpts devpts "$root/dev/pts"
    mount_one tmpfs tmpfs "$root/dev/shm"
    chmod 1777 "$root/tmp"
}

in_root() { # DIR CMD...
    root=$1
    shift
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive TERM=dumb chroot "$root" "$@"
}

prepare() {
    root=$1
    [ "$(id -u)" = 0 ] || die "needs root"
    if [ ! -x "$root/usr/bin/apt-get" ]; then
        if ! command -v debootstrap >/dev/null; then
            DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap ||
                die "debootstrap is missing (apt-get install debootstrap)"
        fi
        mkdir -p "$root"
        echo "Building a Debian 12 chroot in $root"
        # shellcheck disable=SC2086
        debootstrap --variant=minbase bookworm "$root" ${OSTREL_DEBIAN_MIRROR:-}
    fi
    # Packages must not start services (dbus, udisks, ...).
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

    mount_all "$root"
    missing=""
    for package in $packages; do
        if ! in_root "$root" dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    if [ -n "$missing" ]; then
        echo "Installing into the chroot:$missing"
        in_root "$root" apt-get update -q
        # shellcheck disable=SC2086
        in_root "$root" apt-get install -y -q --no-install-recommends $missing
    fi
    if ! in_root "$root" id ostrel >/dev/null 2>&1; then
        in_root "$root" useradd --create-home --shell /bin/sh ostrel
    fi
    unmount_all
    trap - EXIT INT TERM HUP
}

run() {
    root=$1
    shift
    [ "$(id -u)" = 0 ] || die "needs root"
    if [ ! -x "$root/usr/bin/plasmashell" ] || [ ! -x "$root/usr/bin/gnome-shell" ]; then
        die "$root has no desktops; run: chroot.sh prepare $root"
    fi
    mount_all "$root"
    if [ -n "${OSTREL_CHROOT_SOURCE:-}" ]; then
        mount_one bind "$OSTREL_CHROOT_SOURCE" "$root$OSTREL_CHROOT_SOURCE"
    fi
    status=0
    in_root "$root" "$@" || status=$?
    unmount_all
    trap - EXIT INT TERM HUP
    return $status
}

[ $# -ge 2 ] || die "usage: chroot.sh prepare DIR | run DIR CMD ARGS..."
command=$1
root=$(realpath -m "$2")
shift 2
case $command in
prepare) prepare "$root" ;;
run) run "$root" "$@" ;;
*) die "unknown command $command" ;;
esac
