#!/usr/bin/env bash
# What the program costs the machine while nobody does anything: for each
# case (idle_case.sh names them) the real program is started under Xvfb and
# openbox in a fresh profile, left alone for SETTLE seconds, and the
# processor time every process of its session used in the next SPAN
# seconds is read from /proc. Prints, per case and process name, the
# processor-seconds per SPAN seconds of each repetition and their median.
#   bench/idle/idle_cost.sh [BUILD_DIR] [REPS] [SETTLE] [SPAN]
# CASES (default all five) picks some, e.g. CASES="start-page clip".
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
reps="${2:-3}" settle="${3:-20}" span="${4:-10}"
cases="${CASES:-start-page blank clip settings tray}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for rep in $(seq "$reps"); do
  for c in $cases; do
    # A session of its own: the case counts its session's processes, and
    # another program started from the same terminal is none of them.
    setsid --wait "$here/../../tests/run_isolated.sh" --xvfb bash "$here/idle_case.sh" "$build" "$c" "$settle" "$span" >>"$out"
  done
done
python3 - "$out" "$span" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    case, *name, used = line.split()
    runs.setdefault((case, " ".join(name)), []).append(float(used))
print(f"processor-seconds per {sys.argv[2]} s idle")
print(f"{'case':<12}{'process':<18}{'median':>8}  runs")
for (case, name), used in runs.items():
    if max(used) < 0.01:
        continue
    print(f"{case:<12}{name:<18}{statistics.median(used):>8.2f}  {' '.join(f'{u:.2f}' for u in used)}")
PY
