#!/usr/bin/env bash
# The update road killed at random moments many times over: the old build's
# download to the pending install and the new build's first start, each
# followed by the starts that must succeed. CI runs 20 rounds; this runs
# ROUNDS (200 unless told) and prints how many runs the kills cut short.
#   bench/update_crash/crash_runs.sh [BUILD_DIR] [ROUNDS]
# Needs update_crash_test built in BUILD_DIR (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-200}"
export VEXLO_BUILD_DIR="$build" VEXLO_SOURCE_DIR="$root" VEXLO_UPDATE_CRASH_RUNS="$rounds"
echo "load before: $(uptime)"
start=$(date +%s)
"$root/tests/run_isolated.sh" "$build/tests/update_crash_test" \
  --gtest_filter='CrashRecovery.KilledAtRandomMomentsTheStoreStillStarts'
echo "rounds: $rounds, seconds: $(( $(date +%s) - start ))"
echo "load after: $(uptime)"
