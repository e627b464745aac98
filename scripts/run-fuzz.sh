#!/bin/sh
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a bounded time.
#
#   scripts/run-fuzz.sh [seconds [workers]]
#
# seconds: how long each target runs (default 20). workers: processes per target (default 1); the
# targets run side by side. New inputs go to build/fuzz/corpus/<target>, seeded from tests/fuzz/corpus;
# a finding is written to build/fuzz/findings/<target>/ and makes the script fail.
set -eu

seconds=${1:-20}
workers=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
targets="FuzzRecordStore FuzzAccountRecord FuzzTextImport FuzzCsvImport FuzzSettingsFile FuzzCounterPage"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "run-fuzz: clang++ not found, fuzz targets skipped (apt-get install clang)"
    exit 0
fi

# Sanitizers and coverage for every object; the fuzzer's main only for the fuzz executables.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$flags" -DVELKARO_FUZZ=ON -DVELKARO_BUILD_TESTS=OFF -DVELKARO_BUILD_BENCH=OFF >/dev/null
# Only the fuzz executables and the core library they link; the windows are not built.
cmake --build "$build" --target $targets

# Scratch stores are written and synced at every input; keep them in memory where there is a tmpfs.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm
    export TMPDIR
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

pids=""
for target in $targets; do
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    mkdir -p "$corpus" "$findings"
    (
        cd "$findings"
        if [ "$workers" -gt 1 ]; then
            parallel="-fork=$workers -ignore_crashes=0"
        else
            parallel=""
        fi
        # shellcheck disable=SC2086
        "$build/bin/$target" $parallel -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$root/tests/fuzz/corpus/$target" \
            >"$build/$target.log" 2>&1
    ) &
    pids="$pids $!"
done

status=0
set -- $targets
for pid in $pids; do
    target=$1
    shift
    if wait "$pid"; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | tail -n 1 | grep -o '[0-9]*$' || true)
        echo "run-fuzz: $target: no finding in ${seconds} s (${runs:-?} runs)"
    else
        echo "run-fuzz: $target: FINDING, see $build/$target.log and $build/findings/$target/"
        tail -n 30 "$build/$target.log"
        status=1
    fi
done
exit $status
