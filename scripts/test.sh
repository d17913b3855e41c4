#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero on any failure.
#   scripts/test.sh              the normal build
#   scripts/test.sh --sanitize   the ASan+UBSan build of the tests
#   -jN                          N tests at a time (default: one per processor)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build"
jobs="$(nproc)"
build_args=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) dir="$root/build-asan"; build_args+=("$arg") ;;
    -j[0-9]*) jobs="${arg#-j}" ;;
    *) echo "usage: scripts/test.sh [--sanitize] [-jN]" >&2; exit 2 ;;
  esac
done
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "${build_args[@]}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$dir"
ctest --output-on-failure -j "$jobs"
