#!/bin/sh
# Runs every fuzz target of a fuzz build folder for a while each:
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# Each works on its own copy of the seed corpus inside the build folder, so
# what it learns is kept for the next run and the source tree is never
# written. A crash or broken property leaves its input in
# BUILD_DIR/fuzz-artifacts/TARGET/ and fails the run once all have run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR SECONDS [TARGET...]}" && pwd)
seconds=${2:?usage: $0 BUILD_DIR SECONDS [TARGET...]}
shift 2
targets=${*:-VirtualBoxSettings JsonSettingsFormat RunningMachines StrictUtf8 RowsPayload DesktopEntryQuoting}

# The VirtualBox target writes two small files per input: in memory it runs
# about six times faster than on a disk file system.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=$(mktemp -d /dev/shm/ostrel-fuzz.XXXXXX)
    export TMPDIR
    trap 'rm -rf "$TMPDIR"' EXIT
fi

failed=""
for target in $targets; do
    program="$build/fuzz/fuzz_$target"
    corpus="$build/fuzz-corpus/$target"
    artifacts="$build/fuzz-artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    cp -R "$here/corpus/$target/." "$corpus/"
    set -- -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/"
    if [ -f "$here/$target.dict" ]; then
        set -- "$@" -dict="$here/$target.dict"
    fi
    echo "== fuzz_$target for ${seconds}s"
    # No standard input: a registry entry naming /dev/stdin must not wait.
    if ! "$program" "$@" "$corpus" </dev/null >"$build/fuzz-artifacts/$target.log" 2>&1; then
        failed="$failed $target"
        tail -n 40 "$build/fuzz-artifacts/$target.log" >&2
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' \
        "$build/fuzz-artifacts/$target.log" || true
done

if [ -n "$failed" ]; then
    echo "Fuzzing found faults in:$failed (inputs in $build/fuzz-artifacts/)" >&2
    exit 1
fi
