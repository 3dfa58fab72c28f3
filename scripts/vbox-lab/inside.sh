#!/bin/sh
# Inside the VirtualBox chroot, as the user "ostrel": builds Ostrel from the
# read-only source at /ostrel/src and runs the integration tests.
# OSTREL_VBOX_BUILD=all builds the whole tree (every test too) first, as a
# check that it builds with this newer compiler and Qt.
set -eu
src=/ostrel/src
build=$HOME/build
export CCACHE_DIR="$HOME/.ccache" CCACHE_BASEDIR=/ostrel
export PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8
unset VBOX_USER_HOME
jobs=$(nproc)

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DOSTREL_VIRTUALBOX_TESTS=ON
if [ "${OSTREL_VBOX_BUILD:-}" = all ]; then
    cmake --build "$build" -j "$jobs"
fi
# What the run needs, everything installed included; the end-to-end tests
# come along to show that they report themselves skipped here.
targets="ostrel loginhelper ostrel_data ostrel_sim tst_Simulator"
for test in "$src"/tests/virtualbox/tst_*.cpp "$src"/tests/e2e/tst_*.cpp; do
    targets="$targets $(basename "$test" .cpp)"
done
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets
rm -rf "$build/artifacts"
ctest --test-dir "$build" -R "${OSTREL_CTEST_REGEX:-virtualbox[.]|e2e[.]|unit[.]tst_Simulator\$}" \
    --output-on-failure
