#!/usr/bin/env bash
# What a cold CI run costs on a machine of N processors: clones this
# checkout's commit afresh, pins everything to N processors (taskset) with an
# empty compiler cache of its own (so the developer's cache is neither used
# nor wiped), and runs .ci/run once over the phases. Prints, per phase, the wall
# minutes and the processor minutes (user + system of the phase's whole
# process tree), then the slowest 20 tests, the tests that needed a second
# try and the slowest 20 translation units of each build folder the run made.
#   bench/ci/ci_cost.sh N [--phases setup,build,test,asan-build,asan-test,fuzz]
#                         [--source DIR] [--work DIR] [--keep] [--first K]
# --first K pins to processors K..K+N-1 instead of the last N, so two
# measurements can run side by side on processors of their own.
# A full cold run on two processors takes hours: --phases measures part of it
# (a later phase needs the phases before it, or their folders, in --work).
set -euo pipefail
usage() {
  echo "usage: bench/ci/ci_cost.sh N [--phases a,b,...] [--source DIR] [--work DIR] [--keep] [--first K]" >&2
  exit 2
}
[ "$#" -ge 1 ] && [[ "$1" =~ ^[1-9][0-9]*$ ]] || usage
cores="$1"; shift
phases="setup,build,test,asan-build,asan-test,fuzz"
source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work=""
keep=0
first=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --phases) [ "$#" -ge 2 ] || usage; phases="$2"; shift 2 ;;
    --source) [ "$#" -ge 2 ] || usage; source="$2"; shift 2 ;;
    --work) [ "$#" -ge 2 ] || usage; work="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --first) [ "$#" -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage; first="$2"; shift 2 ;;
    *) usage ;;
  esac
done
available="$(nproc --all)"
if [ "$cores" -gt "$available" ] || [ "${first:-0}" -gt "$((available - cores))" ]; then
  echo "ci_cost: this machine has $available processors, not $cores from ${first:-0}" >&2
  exit 2
fi
if [ -z "$work" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/vexlo-ci-cost.XXXXXX")"
  [ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
fi
clone="$work/vexlo"
if [ ! -d "$clone/.git" ]; then
  commit="$(git -C "$source" rev-parse HEAD)"
  git clone --quiet --no-local "$source" "$clone"
  git -C "$clone" checkout --quiet --detach "$commit"
fi
export CCACHE_DIR="$work/ccache"
mkdir -p "$CCACHE_DIR" "$work/times"
# The last processors are the ones least likely to be busy with the
# desktop's own work; any N of them stand for a machine of N.
[ -n "$first" ] || first=$((available - cores))
cpus="$first-$((first + cores - 1))"
echo "ci_cost: $(git -C "$clone" rev-parse --short HEAD) on processors $cpus ($cores), load $(cut -d' ' -f1-3 /proc/loadavg), cache $CCACHE_DIR"

# One .ci/run over every selected phase, as CI runs it: the sanitizer and
# fuzzing builds run behind the tests there, so a phase's minutes can only
# be read inside the whole run. .ci/run writes each phase's figures
# (VEXLO_CI_TIMES); /usr/bin/time reads the resource use of each phase's
# whole reaped process tree (every compiler, linker and test under it).
# Without CI=true: .ci/run would delete each build folder after its tests,
# and the tables below read their test costs and compile logs.
status=0
if ! taskset -c "$cpus" /usr/bin/time -f "%e %U %S" -o "$work/times/all" \
    env -u CI VEXLO_CI_TIMES="$work/times" bash "$clone/.ci/run" --phases "$phases"; then
  echo "ci_cost: .ci/run --phases $phases FAILED" >&2
  status=1
fi

echo
echo "ci_cost: $cores processors, load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %12s %18s\n' phase "wall min" "processor min"
row() {
  local wall user sys
  read -r wall user sys < <(tail -1 "$2")
  awk -v p="$1" -v w="$wall" -v u="$user" -v s="$sys" \
    'BEGIN { printf "%-12s %12.1f %18.1f\n", p, w / 60, (u + s) / 60 }'
}
# .ci/run runs the sanitizer build and then the fuzzing build (a row only
# when the sanitizer tests run too) behind the normal tests when it runs
# them, the fuzzing build going on behind the sanitizer tests if it has not
# ended: their wall minutes are their own span, and the total is the run's,
# not the sum of the rows.
behind=0
for phase in setup build asan-build fuzz-build test asan-test fuzz; do
  [ -s "$work/times/$phase" ] || continue
  name="$phase"
  if { [ "$phase" = fuzz-build ] || [ "$phase" = asan-build ]; } && [ -s "$work/times/test" ]; then
    name="$phase*" behind=1
  fi
  row "$name" "$work/times/$phase"
done
[ -s "$work/times/all" ] && row total "$work/times/all"
[ "$behind" = 0 ] || echo "(* ran behind the tests that follow it, in the idle scheduling class)"
echo

# head closes its pipe after 20 lines: under pipefail the sort before it
# would fail the script with SIGPIPE, and stop the tables half printed.
set +o pipefail
for dir in build build-asan build-fuzz; do
  costs="$clone/$dir/Testing/Temporary/CTestCostData.txt"
  if [ -f "$costs" ]; then
    echo
    echo "slowest 20 tests of $dir (seconds, last run)"
    # "name runs average" lines up to the "---" that starts the failed list.
    sed '/^---$/q' "$costs" | awk 'NF == 3 { printf "%10.1f  %s\n", $3, $1 }' | sort -rn | head -20
  fi
  tries="$clone/$dir/Testing/Temporary/SecondTries.log"
  if [ -s "$tries" ]; then
    echo
    echo "tests of $dir that failed their first try (pass, test)"
    cat "$tries"
  fi
  log="$clone/$dir/.ninja_log"
  if [ -f "$log" ]; then
    echo
    echo "slowest 20 translation units of $dir (seconds)"
    # Tab-separated start, end (ms), mtime, output, hash; a rebuilt output's
    # last line is its latest build.
    awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { t[$4] = ($2 - $1) / 1000 }
                END { for (o in t) printf "%10.1f  %s\n", t[o], o }' "$log" | sort -rn | head -20
  fi
done
exit "$status"
