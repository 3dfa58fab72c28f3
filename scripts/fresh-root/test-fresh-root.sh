#!/bin/sh
# What a newcomer meets on a fresh Debian 12 system, tried in a Debian 12
# chroot made by debootstrap (built once under DIR and reused; a lab check,
# not part of CI: the whole run takes about as long as CI itself).
#
#   test-fresh-root.sh DIR PACKAGE.deb
#
# 1. The package: installed with apt into the chroot, `ostrel --version`
#    run, then purged; nothing of it may be left (the file lists before and
#    after are compared).
# 2. The README's two set-up commands, as written (the clone taken from this
#    source tree instead of the network), as root in a copy of the fresh
#    chroot, each twice and in either order: "Try it" must stop at once for
#    want of a display, the test command must pass. OSTREL_FRESH_QUICK=1
#    leaves out the test command (the longest part).
# It also prints how many packages each command installs.
# Needs root, debootstrap, and the Debian archive (OSTREL_DEBIAN_MIRROR).
set -eu
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
[ $# -eq 2 ] || { echo "usage: $0 DIR PACKAGE.deb" >&2; exit 2; }
base=$(realpath -m "$1")
deb=$(realpath "$2")
[ "$(id -u)" = 0 ] || { echo "test-fresh-root: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
fresh="$base/fresh"
work="$base/work"

die() { echo "test-fresh-root: FAIL: $*" >&2; exit 1; }
say() { echo "test-fresh-root: $*"; }

mounted=""
unmount_all() {
    for point in $mounted; do
        umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
    done
    mounted=""
}
trap unmount_all EXIT
trap 'unmount_all; exit 130' INT TERM HUP
mount_in() { # ROOT
    for mount_args in "proc proc proc" "sysfs sysfs sys" "bind /dev dev" "devpts devpts dev/pts"; do
        set -- $mount_args
        mkdir -p "$root/$3"
        if [ "$1" = bind ]; then mount --bind "$2" "$root/$3"; else mount -t "$1" "$2" "$root/$3"; fi
        mounted="$root/$3 $mounted"
    done
}
in_root() { # ROOT CMD...
    r=$1
    shift
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb \
        DEBIAN_FRONTEND=noninteractive chroot "$r" "$@"
}
# Every file and folder but the ever-changing ones (apt's and dpkg's
# records, logs, caches).
snapshot() { # ROOT OUT
    (cd "$1" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp \
        -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/cache -o -path ./var/log \
        -o -path ./run -o -path ./root \) -prune -o -print | sort) >"$2"
}

# The fresh system, made once.
if [ ! -x "$fresh/usr/bin/apt-get" ]; then
    command -v debootstrap >/dev/null || apt-get install -y -q --no-install-recommends debootstrap
    mkdir -p "$fresh"
    say "debootstrap of Debian 12 into $fresh"
    # shellcheck disable=SC2086
    debootstrap --variant=minbase bookworm "$fresh" ${OSTREL_DEBIAN_MIRROR:-}
    cp /etc/resolv.conf "$fresh/etc/resolv.conf" 2>/dev/null || true
    printf '#!/bin/sh\nexit 101\n' >"$fresh/usr/sbin/policy-rc.d"
    chmod 755 "$fresh/usr/sbin/policy-rc.d"
fi
# Each run works on a copy, so the fresh system stays fresh.
rm -rf --one-file-system "$work"
cp -a "$fresh" "$work"
root=$work
mount_in "$root"
in_root "$root" apt-get update -q >/dev/null

# How many packages each command installs on a fresh system.
count() { in_root "$root" apt-get install -s -q --no-install-recommends "$@" | grep -c '^Inst '; }
lists() { sed -e 's/#.*//' "$@" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u; }
# shellcheck disable=SC2046
say "packages: git make $(count git make); make run $(count git make $(lists scripts/deps/run.list)); make test $(count git make $(lists scripts/deps/run.list scripts/deps/test*.list))"

# 1. The package.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/|.*//; s/ //g' | sed '/^$/d')
# shellcheck disable=SC2086
in_root "$root" apt-get install -y -q --no-install-recommends $depends >/dev/null
snapshot "$root" "$base/before.txt"
cp "$deb" "$root/tmp/ostrel.deb"
in_root "$root" apt-get install -y -q --no-install-recommends /tmp/ostrel.deb >/dev/null
version=$(in_root "$root" env -u DISPLAY ostrel --version) || die "ostrel --version failed"
say "installed: $version"
case "$version" in "ostrel $(dpkg-deb -f "$deb" Version)"*) ;; *) die "--version says '$version'" ;; esac
in_root "$root" apt-get purge -y -q ostrel >/dev/null
rm -f "$root/tmp/ostrel.deb"
snapshot "$root" "$base/after.txt"
diff -u "$base/before.txt" "$base/after.txt" || die "the package left something behind (above)"
say "the package installs, runs and purges without a trace"

# 2. The README's commands, as written, in the chroot's root home.
readme_command() { # the first ```sh block after the heading, one line
    awk -v heading="$1" '$0 == heading { found = 1 } found && /^```sh$/ { getline; print; exit }' README.md
}
try_it=$(readme_command "## Try it")
test_command=$(awk '/^## Try it/ { found = 1 } found && /^```sh$/ { n++; if (n == 2) { getline; print; exit } }' README.md)
[ -n "$try_it" ] && [ -n "$test_command" ] || die "README's commands not found"
url=$(echo "$try_it" | sed -n 's|.*git clone \([^ ;]*\).*|\1|p')
[ -n "$url" ] || die "no clone in README's command"
mkdir -p "$root/ostrel-src"
git clone -q --no-hardlinks "$source_dir" "$root/ostrel-src/ostrel.git"
local_cmd() { echo "$1" | sed "s|$url|/ostrel-src/ostrel.git|"; }

run_readme() { # NAME COMMAND EXPECTED-STATUS(0|nonzero)
    began=$(date +%s)
    status=0
    in_root "$root" sh -c "cd /root && $(local_cmd "$2")" >"$base/$1.log" 2>&1 || status=$?
    say "$1: status $status in $(($(date +%s) - began)) s (log: $base/$1.log)"
    if [ "$3" = 0 ]; then [ $status -eq 0 ] || { tail -30 "$base/$1.log"; die "$1 failed"; }; else
        [ $status -ne 0 ] || die "$1 should have stopped"
    fi
}
run_readme try-it "$try_it" nonzero
grep -q "no display" "$base/try-it.log" || die "try-it did not say why it stopped"
if grep -q "Building CXX" "$base/try-it.log"; then die "try-it built before it looked for a display"; fi
run_readme try-it-again "$try_it" nonzero
if [ "${OSTREL_FRESH_QUICK:-}" != 1 ]; then
    run_readme test "$test_command" 0
    run_readme try-it-after-test "$try_it" nonzero
fi
say "PASS"
