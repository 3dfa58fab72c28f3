#!/bin/sh
# Runs every benchmark of a build one after another.
# Usage: bench/run-all.sh <build-dir> [extra QtTest arguments]
# Each benchmark is repeated five times and its median reported; pass other
# QtTest arguments (e.g. -median 9) to change that.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 <build-dir> [QtTest arguments]" >&2
    exit 2
fi
build=$1
shift
benchdir="$build/bench"
if [ ! -d "$benchdir" ]; then
    echo "$0: no benchmarks in '$benchdir': build first" >&2
    exit 1
fi
if [ $# -eq 0 ]; then
    set -- -median 5
fi

# No display needed; the benchmarks make their own throw-away homes.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export LC_ALL="${LC_ALL:-C.UTF-8}"

echo "load: $(uptime)"
found=0
failed=0
for program in "$benchdir"/bench_*; do
    if [ ! -f "$program" ] || [ ! -x "$program" ]; then
        continue
    fi
    found=$((found + 1))
    echo
    echo "=== $(basename "$program")"
    if ! "$program" "$@"; then
        failed=$((failed + 1))
    fi
done
echo
echo "load: $(uptime)"
if [ "$found" -eq 0 ]; then
    echo "$0: no bench_* programs in '$benchdir'" >&2
    exit 1
fi
if [ "$failed" -ne 0 ]; then
    echo "$0: $failed of $found benchmarks failed" >&2
    exit 1
fi
