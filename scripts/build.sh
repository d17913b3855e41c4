#!/usr/bin/env bash
# Configures and builds one build folder: build/ by default, build-asan/ with --sanitize.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
  esac
done
if [ "$sanitize" = 1 ]; then
  dir="$root/build-asan"
  extra=(-DVEXLO_SANITIZE=ON -DVEXLO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
else
  dir="${VEXLO_BUILD_DIR_OVERRIDE:-$root/build}"
  extra=()
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${extra[@]}" >/dev/null
fi
cmake --build "$dir" -- -k 0
echo "$dir"
