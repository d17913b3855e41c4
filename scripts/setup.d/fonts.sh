#!/usr/bin/env bash
# The editor's built-in caption and motion template fonts: the npm @fontsource
# packages listed in deps/fonts/package.json, each face's latin subset (and
# its cyrillic one where the package has it, joined in by
# scripts/font_merge.py) converted from WOFF2 to TTF with Debian's
# woff2_decompress, named for its family and weight
# (scripts/font_names.py), laid out with the families' OFL texts
# in resources/motion-templates/_fonts as deps/fonts/faces.tsv names them.
# Idempotent: returns at once when the lock file and face table are unchanged.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="$root/deps/fonts"
out="$root/resources/motion-templates/_fonts"
want="$(cat "$dir/package-lock.json" "$dir/faces.tsv" "$root/scripts/font_names.py" "$root/scripts/font_merge.py" \
  "$root/scripts/setup.d/fonts.sh" | sha256sum | cut -d' ' -f1)"
stamp="$out/.vexlo-fonts.sha256"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
echo "fonts: installing the built-in caption fonts"
(cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/licenses"
while IFS=$'\t' read -r family _category weight package woff2 ttf; do
  case "$family" in ''|'#'*) continue ;; esac
  [ -f "$out/$ttf" ] && continue
  cp "$dir/node_modules/$package/files/$woff2" "$work/face.woff2"
  woff2_decompress "$work/face.woff2" >/dev/null
  # A face kept variable (its TTF named "-Variable") keeps its own names and
  # stays latin only, as variable fonts cannot be joined; static ones, and
  # instances cut from a variable font, get the family's names (Debian's
  # python3, where python3-fonttools lives) and the cyrillic subset of the
  # same weight joined in where the package has one.
  case "$ttf" in
    *-Variable.ttf) ;;
    *) /usr/bin/python3 "$root/scripts/font_names.py" "$work/face.ttf" "$family" "$weight"
       cyrillic="$dir/node_modules/$package/files/${woff2/-latin-/-cyrillic-}"
       if [ -f "$cyrillic" ]; then
         cp "$cyrillic" "$work/cyrillic.woff2"
         woff2_decompress "$work/cyrillic.woff2" >/dev/null
         /usr/bin/python3 "$root/scripts/font_names.py" "$work/cyrillic.ttf" "$family" "$weight"
         /usr/bin/python3 "$root/scripts/font_merge.py" "$work/face.ttf" "$work/cyrillic.ttf"
       fi ;;
  esac
  mv "$work/face.ttf" "$out/$ttf"
  cp "$dir/node_modules/$package/LICENSE" "$out/licenses/${family// /}-OFL.txt"
done < "$dir/faces.tsv"
echo "$want" > "$stamp"
