#!/bin/sh
# Runs every benchmark program of a build directory, one after the other, then the large
# library benchmark when TERVANE_BENCH_LIBRARY names a library folder (its music and photos).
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
echo "== library_scale"
if [ -n "${TERVANE_BENCH_LIBRARY:-}" ]; then
  python3 "$(dirname "$0")/../bench/library_scale.py" "$build/tervane" "$TERVANE_BENCH_LIBRARY"
else
  echo "skipped: TERVANE_BENCH_LIBRARY names a library folder of music and photos to serve (see the README)"
fi
