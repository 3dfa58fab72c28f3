#!/bin/sh
# Runs Ostrel on real desktops: KDE Plasma 5.27 and GNOME Shell 43 with its
# AppIndicator extension, each on Xvfb with Mesa's software OpenGL. The
# desktops live in a Debian 12 chroot built once and reused; Ostrel and the
# test are built here (the same Debian 12) and run inside it as they are.
#
#   test-desktops.sh [CHROOT]     default: build/desktops-chroot
#
# Screenshots end up in build/artifacts. Needs root and Debian 12.
set -eu
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
root=${1:-build/desktops-chroot}
build=${OSTREL_DESKTOPS_BUILD:-build}
began=$(date +%s)

die() { echo "test-desktops: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "needs root (debootstrap, chroot, mounts)"
# shellcheck disable=SC1091
. /etc/os-release
if [ "${ID:-}" != debian ] || [ "${VERSION_ID:-}" != 12 ]; then
    die "runs what it builds here in a Debian 12 chroot: needs Debian 12 here too"
fi

./scripts/install-deps.sh --test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_WERROR=ON \
    -DOSTREL_DESKTOP_TESTS=ON
# What the installed program needs, and the test.
cmake --build "$build" -j "$(nproc)" --target ostrel loginhelper ostrel_data ostrel_sim \
    tst_DesktopTray
built=$(date +%s)

./scripts/desktop-lab/chroot.sh prepare "$root"
prepared=$(date +%s)

status=0
OSTREL_CHROOT_SOURCE=$source_dir ./scripts/desktop-lab/chroot.sh run "$root" \
    ctest --test-dir "$source_dir/$build" -L '^desktops$' --output-on-failure \
    -R "${OSTREL_CTEST_REGEX:-.}" || status=$?

ended=$(date +%s)
echo "test-desktops: built in $((built - began)) s, chroot ready in $((prepared - built)) s," \
    "tests in $((ended - prepared)) s; screenshots in $source_dir/$build/artifacts"
exit $status
