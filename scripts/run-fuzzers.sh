#!/bin/sh
# Runs every libFuzzer target of BUILD_DIR for SECONDS each (default 60), one after the
# other, from its seed corpus; new inputs go to BUILD_DIR/corpus/<name>, crash inputs to
# BUILD_DIR/crashes/<name>/. Exits non-zero when any target found a crash; copy a crash
# input into fuzz/regressions/<name>/ once it is fixed so `make test` replays it.
#   scripts/run-fuzzers.sh BUILD_DIR [SECONDS]
set -u
cd "$(dirname "$0")/.."
build=$1
seconds=${2:-60}
failed=""
# An allocation over 512 MB fails, as on a small box, rather than counting against the
# memory limit: FFmpeg's AIFF reader allocates whatever size a text chunk claims, which
# glibc only reserves but AddressSanitizer holds in quarantine.
ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=512}
export ASAN_OPTIONS
for binary in "$build"/fuzz/fuzz_*; do
  name=${binary##*/fuzz_}
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  seeds="fuzz/corpus/$name"
  [ -d "fuzz/regressions/$name" ] && seeds="$seeds fuzz/regressions/$name"
  echo "fuzz: $name for ${seconds}s"
  # shellcheck disable=SC2086
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name/" "$build/corpus/$name" $seeds >"$build/crashes/$name.log" 2>&1; then
    failed="$failed $name"
    tail -40 "$build/crashes/$name.log"
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/crashes/$name.log" | tr '\n' ' '
  echo
done
if [ -n "$failed" ]; then
  echo "fuzz: crashes in:$failed (inputs in $build/crashes/)"
  exit 1
fi
echo "fuzz: every target ran clean"
