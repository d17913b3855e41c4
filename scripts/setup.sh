#!/usr/bin/env bash
# Installs whatever the build and the tests need, from Debian's packages and
# the npm registry only. Quick when everything is present: it asks dpkg first
# and touches apt or npm only for what is missing.
#
# Each component lists its Debian packages in scripts/setup.d/<name>.apt (one
# a line, '#' comments) and may add scripts/setup.d/<name>.sh for npm-sourced
# pieces; those scripts must be idempotent too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

mapfile -t wanted < <(cat scripts/setup.d/*.apt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
if [ "${#wanted[@]}" -gt 0 ]; then
  # dpkg-query prints one status line per known package; anything not
  # "install ok installed" (or unknown to dpkg) still has to be installed.
  while read -r name; do
    [ -n "$name" ] && missing+=("$name")
  done < <(comm -23 <(printf '%s\n' "${wanted[@]}") \
      <(dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null \
          | awk '$2=="installed"{sub(/:.*/,"",$1); print $1}' | sort -u))
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

for step in scripts/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done
