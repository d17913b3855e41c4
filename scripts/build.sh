#!/usr/bin/env bash
# Configures and builds one build folder: build/ by default, build-asan/ with --sanitize.
# --subset builds only the tests labelled sanitize_subset (and what they run).
# --no-debug-info configures the normal build without debug information (CI's
# build, which no debugger reads: it compiles in about half the time).
# --no-bench leaves the benchmarks out: CI runs none of them, and their
# programs were a twentieth of its normal build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=0
subset=0
targets=()
settings=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --subset) subset=1 ;;
    --no-debug-info) settings+=(-DVEXLO_DEBUG_INFO=OFF) ;;
    --no-bench) settings+=(-DVEXLO_BUILD_BENCH=OFF) ;;
    *) echo "usage: scripts/build.sh [--sanitize] [--subset] [--no-debug-info] [--no-bench]" >&2; exit 2 ;;
  esac
done
if [ "$sanitize" = 1 ] && [ "$subset" = 1 ]; then
  # Only the subset's own code is instrumented; the rest is compiled as the
  # normal build without debug information compiles it, from its cache.
  dir="$root/build-asan"
  extra=(-DVEXLO_SANITIZE=ON -DVEXLO_BUILD_BENCH=OFF)
  settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLO_DEBUG_INFO=OFF -DVEXLO_SANITIZE_SCOPE=subset)
  targets=(--target vexlo_sanitize_subset)
elif [ "$sanitize" = 1 ]; then
  dir="$root/build-asan"
  extra=(-DVEXLO_SANITIZE=ON -DVEXLO_BUILD_BENCH=OFF)
  settings=(-DCMAKE_BUILD_TYPE=Debug -DVEXLO_DEBUG_INFO=ON -DVEXLO_SANITIZE_SCOPE=all)
else
  dir="$root/build"
  extra=()
  if [ "$subset" = 1 ]; then targets=(--target vexlo_sanitize_subset); fi
fi
# Let ccache hit across checkouts in different folders, and keep room for the
# normal, sanitizer and fuzzing builds together, so none pushes out another.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
# A miss otherwise runs the preprocessor over the unit before compiling it:
# a cold build (every CI clone's first) paid a twentieth more processor time
# than one without the cache. In depend mode the compiler's own dependency
# list (ninja's -MD) names the headers to hash instead; a hit is found as
# before. CCACHE_NODEPEND=1 turns it off.
if [ -z "${CCACHE_NODEPEND:-}" ]; then export CCACHE_DEPEND=1; fi
if [ ! -f "$dir/build.ninja" ] || [ "${#settings[@]}" -gt 0 ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${extra[@]}" "${settings[@]}"
fi
cmake --build "$dir" "${targets[@]}"
