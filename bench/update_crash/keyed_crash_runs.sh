#!/usr/bin/env bash
# The keyed test program "a" (and build "b" at its first start) killed at
# random moments many times over on a real X server: after each kill the
# build the files select starts, builds its main window and reports the
# status of a start; an install follows at the end. CI runs 10 rounds; this
# runs ROUNDS (200 unless told) and prints how many runs the kills cut short.
#   bench/update_crash/keyed_crash_runs.sh [BUILD_DIR] [ROUNDS]
# Needs update_keyed_crash_test, the keyed programs and vexlo-devtool built
# in BUILD_DIR (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-200}"
export VEXLO_BUILD_DIR="$build" VEXLO_SOURCE_DIR="$root" VEXLO_KEYED_CRASH_RUNS="$rounds"
echo "load before: $(uptime)"
start=$(date +%s)
"$root/tests/run_isolated.sh" --xvfb "$build/tests/update_keyed_crash_test" \
  --gtest_filter='KeyedCrash.KilledAtRandomMoments' 2>&1 | grep -E 'rounds:|OK|FAILED|Failure' || true
echo "rounds: $rounds, seconds: $(( $(date +%s) - start ))"
echo "load after: $(uptime)"
