#!/bin/sh
# Runs every benchmark program of a build directory, one after the other.
#   scripts/run-benchmarks.sh BUILD_DIR
set -eu
build=${1:-build-bench}
found=0
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program" --benchmark_counters_tabular=true
done
[ "$found" -eq 1 ] || echo "no benchmarks built in $build/bench"
