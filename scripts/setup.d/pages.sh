#!/usr/bin/env bash
# Installs the front end's build tools (TypeScript, Vite, Vitest) from the
# committed lock file. Quick when the installed tree matches the lock.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root/pages"
stamp=node_modules/.vexlo-lock.sha256
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
# The typed table of native commands and the effect tables the pages'
# sources import.
node scripts/generate-commands.mjs
node scripts/generate-effects.mjs
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -x node_modules/.bin/vite ]; then
  exit 0
fi
echo "setup: installing the pages' npm packages"
npm ci --no-audit --no-fund --loglevel=error
echo "$want" > "$stamp"
