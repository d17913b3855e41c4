#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan) in
# build-fuzz/ and runs every one of them, as many at once as there are
# processors: first over its seed corpus in
# fuzz/corpus/<target>/ (any failure there is a regression), then for
# SECONDS (default 60) of new inputs. New inputs go to build-fuzz/corpus/,
# never into the tree; a finding is saved as build-fuzz/findings/<target>-*.
# Ends with one line per target (executions, coverage, features) and a
# non-zero status when any target found something.
#   scripts/fuzz.sh [seconds] [target...]
#   scripts/fuzz.sh --build-only [target...]   builds them and runs none
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
  set -- 0 "$@"
fi
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds | --build-only] [target...]" >&2
  exit 2
fi
shift $(( $# > 0 ? 1 : 0 ))
dir="$root/build-fuzz"

bash "$root/scripts/setup.sh"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
# Depend mode, as scripts/build.sh explains.
if [ -z "${CCACHE_NODEPEND:-}" ]; then export CCACHE_DEPEND=1; fi
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DVEXLO_FUZZ=ON \
    -DVEXLO_BUILD_TESTS=OFF -DVEXLO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for source in "$root"/fuzz/*.cpp; do names+=("$(basename "$source" .cpp)"); done
fi
# A target the configuration left out (the speech worker without its
# whisper.cpp tree) is reported, not silently skipped.
configured="$(cmake --build "$dir" --target help)"
for name in "${names[@]}"; do
  if ! grep -q "^fuzz_$name:" <<<"$configured"; then
    echo "fuzz: target $name is not configured in $dir" >&2
    exit 1
  fi
done
cmake --build "$dir" --target "${names[@]/#/fuzz_}"
if [ "$build_only" = 1 ]; then exit 0; fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/logs" "$dir/findings"

# One target: its seed corpus, then SECONDS of new inputs. Its summary line
# goes to logs/<target>.summary; the status says whether it failed.
fuzz_one() {
  local name="$1" bin="$dir/fuzz/fuzz_$1" seeds="$root/fuzz/corpus/$1" work="$dir/corpus/$1"
  local log="$dir/logs/$1.log" summary="$dir/logs/$1.summary"
  mkdir -p "$work"
  echo "fuzz: $name: seed corpus"
  if ! "$bin" -runs=0 -timeout=10 -artifact_prefix="$dir/findings/$name-" "$seeds" >"$log" 2>&1; then
    echo "fuzz: $name FAILED on its seed corpus (see $log)" >&2
    tail -30 "$log" >&2
    echo "$name: FAILED on the seed corpus" >"$summary"
    return 1
  fi
  if [ "$seconds" -gt 0 ]; then
    echo "fuzz: $name: $seconds s"
    if ! "$bin" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$dir/findings/$name-" "$work" "$seeds" >>"$log" 2>&1; then
      echo "fuzz: $name FOUND something (see $log and $dir/findings/)" >&2
      tail -40 "$log" >&2
      echo "$name: FINDING" >"$summary"
      return 1
    fi
  fi
  local cov seeds_count execs units
  cov="$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)"
  seeds_count="$(find "$seeds" -type f | wc -l)"
  if [ "$seconds" -gt 0 ]; then
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    units="$(find "$work" "$seeds" -type f | wc -l)"
    echo "$name: ${execs:-0} executions in ${seconds} s, ${cov:-cov: ?}, corpus $units" >"$summary"
  else
    echo "$name: $seeds_count seed inputs passed, ${cov:-cov: ?}" >"$summary"
  fi
}

# Each target runs on one processor: as many at once as there are
# processors, so a small machine spends SECONDS on each without waiting its
# turn behind the others for all of them.
slots="$(nproc)"
pids=()
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  rm -f "$dir/logs/$name.summary"
  fuzz_one "$name" &
  pids+=("$!")
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
echo "fuzz: summary"
for name in "${names[@]}"; do
  printf '  %s\n' "$(cat "$dir/logs/$name.summary" 2>/dev/null || echo "$name: no summary")"
done
exit "$failed"
