#!/usr/bin/env bash
# Runs every benchmark of the release build; figures go to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in build/release/bin/Bench*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    QT_QPA_PLATFORM=offscreen "$b" --benchmark_min_time=0.2 "$@"
done
echo "== whole processes (velkaro-bench beside its limit baseline)"
scripts/bench-processes.py build/release/bin/velkaro-bench 5
