#!/bin/sh
# Runs the browser suite against the tervane binary named by $1; skips (exit 77) when
# chromium or the suite's Node packages are not installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x /usr/bin/chromium ]; then
  echo "browser tests skipped: /usr/bin/chromium is not installed (scripts/install-deps.sh)"
  exit 77
fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "browser tests skipped: run 'npm ci' in tests/browser first (make test does)"
  exit 77
fi
export TERVANE_BINARY="$1"
export TERVANE_ARTIFACTS="$2"
cd "$here"
# A network namespace of its own: the binary's beacons and screen port meet no other test.
exec "$here/../../scripts/netns-run" node --test --test-concurrency=1 ./*.test.mjs
