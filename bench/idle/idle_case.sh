#!/usr/bin/env bash
# One case of idle_cost.sh, run inside tests/run_isolated.sh --xvfb (a
# display, a window manager's worth of X, a private bus and a fresh
# profile): the program is started in the window CASE asks for, left alone
# SETTLE seconds, and then every process of this session is read twice,
# SPAN seconds apart. Prints one line per process that used any processor
# time in between: "CASE NAME SECONDS" (user + system, summed over the
# processes of one name).
#   idle_case.sh BUILD_DIR CASE [SETTLE] [SPAN]
# CASE: start-page (the editor with no project), blank (an empty montage
# open), clip (a montage with a recording on its timeline, paused),
# settings (the settings window), tray (the program alone, no window).
set -euo pipefail
build="$1" case="$2" settle="${3:-20}" span="${4:-10}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="${VEXLO_TEST_TMP:-$(mktemp -d)}"
openbox >/dev/null 2>&1 &
sleep 1

devtool() { "$build/vexlo-devtool" call "$1" - <<<"$2"; }
export VEXLO_DISABLE_SINGLE_INSTANCE=1
case "$case" in
  start-page) export VEXLO_OPEN_NLE=1 ;;
  blank | clip)
    export VEXLO_OPEN_NLE=1 VEXLO_NLE_PROJECT="$work/Film.vexlo"
    python3 "$here/idle_document.py" "$build" "$work" "$case" ;;
  settings) unset VEXLO_DISABLE_SINGLE_INSTANCE ;;
  tray) ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac
"$build/vexlo" >"$work/vexlo.log" 2>&1 &
if [ "$case" = settings ]; then
  # A second start hands over to the running program, which shows its
  # settings window; it is tried until the first has set up.
  for _ in $(seq 60); do
    sleep 1
    timeout 60 "$build/vexlo" >/dev/null 2>&1 || true
    xdotool search --onlyvisible --classname '^main$' >/dev/null 2>&1 && break
  done
fi
sleep "$settle"

ticks() {  # name ticks, for every process of this session but this script's own
  for pid in $(pgrep -s 0); do
    [ -r "/proc/$pid/stat" ] || continue
    # The name is in parentheses and may hold spaces: fields after it.
    stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || continue
    name="${stat#*(}" name="${name%)*}"
    rest="${stat##*) }"
    read -r -a f <<<"$rest"
    echo "$pid $name ${f[11]} ${f[12]}"
  done
}
ticks >"$work/before"
sleep "$span"
ticks >"$work/after"
hz="$(getconf CLK_TCK)"
python3 - "$work/before" "$work/after" "$hz" "$case" <<'PY'
import sys
def load(p):
    out = {}
    for line in open(p):
        pid, *rest = line.split()
        name, ut, st = " ".join(rest[:-2]), int(rest[-2]), int(rest[-1])
        out[pid] = (name, ut + st)
    return out
before, after, hz, case = load(sys.argv[1]), load(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
sums = {}
for pid, (name, t) in after.items():
    used = t - before.get(pid, (name, 0))[1] if pid in before else t
    if name in ("bash", "sleep", "cat", "pgrep", "python3", "timeout"):
        continue
    sums[name] = sums.get(name, 0) + used
for name, used in sorted(sums.items(), key=lambda kv: -kv[1]):
    print(f"{case} {name} {used / hz:.2f}")
PY
