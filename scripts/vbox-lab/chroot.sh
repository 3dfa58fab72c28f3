#!/bin/sh
# Builds (or brings up to date) a Debian unstable chroot with VirtualBox and
# what Ostrel needs to build and run its end-to-end tests, and runs commands in
# it with /proc, /sys, /dev and /dev/pts mounted for the command's duration.
#
#   chroot.sh prepare DIR          debootstrap DIR when empty, install packages
#   chroot.sh run DIR CMD ARGS...  run CMD in DIR as root, mounts undone after
#
# OSTREL_DEBIAN_MIRROR names the archive for debootstrap (its default when
# unset). With OSTREL_CHROOT_SOURCE set, `run` also shows that folder
# read-only at /ostrel/src inside.
# Needs root, debootstrap and network access to the Debian archive.
set -eu

packages="virtualbox virtualbox-qt
cmake make g++ pkg-config ccache qt6-base-dev qt6-tools-dev qt6-tools-dev-tools
qt6-l10n-tools qt6-translations-l10n libpugixml-dev libxcb1-dev libxcb-ewmh-dev libgl-dev
xvfb icewm xdotool imagemagick x11-utils procps locales fonts-dejavu-core
fonts-noto-color-emoji xclip dbus-daemon xfce4-panel openssh-server openssh-client"

die() { echo "chroot.sh: $*" >&2; exit 1; }

# Another apt-get or dpkg (an unattended upgrade, another install) holds the
# dpkg lock for a while: wait for it, up to ten minutes, instead of failing.
apt_wait="-o DPkg::Lock::Timeout=600"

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
    # /tmp stays the chroot's own folder, so nothing of the host's leaks in.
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
            # shellcheck disable=SC2086
            DEBIAN_FRONTEND=noninteractive apt-get $apt_wait install -y -q --no-install-recommends debootstrap ||
                die "debootstrap is missing (apt-get install debootstrap)"
        fi
        mkdir -p "$root"
        echo "Building a Debian unstable chroot in $root (about 10 minutes)"
        # shellcheck disable=SC2086
        debootstrap --variant=minbase --components=main,contrib sid "$root" ${OSTREL_DEBIAN_MIRROR:-}
    fi
    # Unstable's Release file is often past its Valid-Until date.
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99ostrel-no-valid-until"
    # Packages must not start services (the VirtualBox driver service, dbus).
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
        # shellcheck disable=SC2086
        in_root "$root" apt-get $apt_wait update -q
        # shellcheck disable=SC2086
        in_root "$root" apt-get $apt_wait install -y -q --no-install-recommends $missing
    fi
    if ! in_root "$root" id ostrel >/dev/null 2>&1; then
        in_root "$root" useradd --create-home --shell /bin/sh --groups vboxusers ostrel
    fi
    unmount_all
    trap - EXIT INT TERM HUP
}

run() {
    root=$1
    shift
    [ "$(id -u)" = 0 ] || die "needs root"
    [ -x "$root/usr/bin/VBoxManage" ] || die "$root has no VirtualBox; run: chroot.sh prepare $root"
    mount_all "$root"
    if [ -n "${OSTREL_CHROOT_SOURCE:-}" ]; then
        mount_one bind "$OSTREL_CHROOT_SOURCE" "$root/ostrel/src"
        mount -o remount,bind,ro "$root/ostrel/src"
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
