#!/bin/sh
# Runs Ostrel's integration tests against a real VirtualBox: builds (or
# reuses) a Debian unstable chroot with VirtualBox 7.2, builds Ostrel inside
# it and runs the tests labelled "virtualbox" (and the end-to-end tests, which
# must report themselves skipped there) as an ordinary user of vboxusers.
#
#   test-virtualbox.sh [CHROOT]     default: build/vbox-chroot
#
# Screenshots and logs end up in build/artifacts/virtualbox. Needs root.
set -eu
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
root=${1:-build/vbox-chroot}
artifacts=$source_dir/build/artifacts/virtualbox
began=$(date +%s)

[ "$(id -u)" = 0 ] || {
    echo "test-virtualbox: needs root (debootstrap, chroot, mounts)" >&2
    exit 1
}

./scripts/vbox-lab/chroot.sh prepare "$root"
prepared=$(date +%s)

status=0
OSTREL_CHROOT_SOURCE=$source_dir ./scripts/vbox-lab/chroot.sh run "$root" \
    runuser -u ostrel -- env OSTREL_VBOX_BUILD="${OSTREL_VBOX_BUILD:-}" \
    OSTREL_CTEST_ARGS="${OSTREL_CTEST_ARGS:-}" /ostrel/src/scripts/vbox-lab/inside.sh || status=$?

rm -rf "$artifacts"
mkdir -p "$artifacts"
if [ -d "$root/home/ostrel/build/artifacts" ]; then
    cp -r "$root/home/ostrel/build/artifacts/." "$artifacts/"
fi
cp "$root/home/ostrel/build/Testing/Temporary/LastTest.log" "$artifacts/" 2>/dev/null || true

ended=$(date +%s)
echo "test-virtualbox: chroot ready in $((prepared - began)) s, build and tests in $((ended - prepared)) s; artifacts in $artifacts"
exit $status
