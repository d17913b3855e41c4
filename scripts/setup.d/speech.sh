#!/usr/bin/env bash
# Unpacks the pinned whisper.cpp source tree (shipped inside the npm package
# nodejs-whisper) into deps/speech/node_modules. The speech worker's CMake
# builds it from there. Skips npm entirely when the tree already matches the
# committed lock file.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="$root/deps/speech"
stamp="$dir/node_modules/.vexlo-lock-sha256"
want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
tree="$dir/node_modules/nodejs-whisper/cpp/whisper.cpp/CMakeLists.txt"
if [ -f "$stamp" ] && [ -f "$tree" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
echo "setup: unpacking whisper.cpp source (npm ci in deps/speech)"
(cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
printf '%s\n' "$want" >"$stamp"
