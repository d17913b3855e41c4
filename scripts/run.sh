#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vexlo (under Xvfb when there is no display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$root/build/vexlo" "$@"
fi
exec "$root/build/vexlo" "$@"
