#!/usr/bin/env bash
# Generates the locales the tests run under (a comma for the decimal mark in
# all three), each only when the system does not list it yet.
set -euo pipefail
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
have="$(locale -a 2>/dev/null)"
for name in ru_RU uk_UA de_DE; do
  if ! grep -qx "$name.utf8" <<<"$have"; then
    echo "locales: generating $name.UTF-8"
    "${sudo_cmd[@]}" localedef -i "$name" -c -f UTF-8 -A /usr/share/locale/locale.alias "$name.UTF-8"
  fi
done
