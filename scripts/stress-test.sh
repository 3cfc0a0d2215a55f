#!/bin/sh
# Checks that the tests hold on a busy machine: two busy loops take both CPUs while the
# whole suite runs ROUNDS_ALL times (default 3) under `ctest -j2`, then the tests that
# start processes or servers run ROUNDS_PROCESS times (default 20) in a row. Prints one
# line per round and a summary; exits non-zero when any round failed.
# BUSY_LOOPS sets the number of busy loops (default 2; 0 when other work, such as two
# fuzzers, already keeps both CPUs busy). PROCESS_TESTS (a ctest -R pattern) narrows the
# repeated set; the browser suite alone takes a minute or more a round.
#   scripts/stress-test.sh [BUILD_DIR]      (root: the tests run in a network namespace)
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
rounds_all=${ROUNDS_ALL:-3}
rounds_process=${ROUNDS_PROCESS:-20}
process_tests=${PROCESS_TESTS:-'LaunchTest|ServiceEndToEnd|LiveLibrary|FolderWatcher|Table/Changes|ServerTest|ServiceControllerTest|RegistrationTest|Beacon|Bonjour|DeviceScan|TervaneWiring|Screen|browser'}

busy=""
i=0
while [ $i -lt "${BUSY_LOOPS:-2}" ]; do
  sh -c 'while :; do :; done' &
  busy="$busy $!"
  i=$((i + 1))
done
trap 'kill $busy 2>/dev/null' EXIT INT TERM

runs=0
failures=0
round() {
  runs=$((runs + 1))
  if scripts/netns-run ctest --test-dir "$build" --timeout 300 -j2 "$@" >"$build/stress-last.log" 2>&1; then
    echo "round $runs ($*): passed"
  else
    failures=$((failures + 1))
    cp "$build/stress-last.log" "$build/stress-failed-$runs.log"
    echo "round $runs ($*): FAILED, see $build/stress-failed-$runs.log"
    grep -E '^\s+[0-9]+ - ' "$build/stress-last.log"
  fi
}

i=0
while [ $i -lt "$rounds_all" ]; do round; i=$((i + 1)); done
i=0
while [ $i -lt "$rounds_process" ]; do round -R "$process_tests"; i=$((i + 1)); done
echo "stress: $runs runs, $failures failed"
[ "$failures" -eq 0 ]
