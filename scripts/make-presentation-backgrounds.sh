#!/usr/bin/env bash
# Draws the 35 preset background images, image-01.webp .. image-35.webp, into
# the folder given (created when missing): soft three-colour gradients
# rendered by FFmpeg's lavfi "gradients" source and encoded with libwebp.
# Usage: make-presentation-backgrounds.sh <output folder> [ffmpeg]
# Drawing them took a build twenty processor-seconds, the same images every
# time: they are kept in the user's cache, under a digest of this script
# (palette and settings) and of the FFmpeg and libwebp that draw them, and
# copied from there while neither changes. VEXLO_BUILD_STEP_CACHE=off draws
# them anew.
set -euo pipefail
out="$1"
ffmpeg="${2:-ffmpeg}"
mkdir -p "$out"
cache_root="${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/vexlo/presentation-backgrounds"
key="$({ cat "${BASH_SOURCE[0]}"; "$ffmpeg" -hide_banner -version; pkg-config --modversion libwebp 2>/dev/null || true; } | sha256sum | cut -c1-32)"
cached="$cache_root/$key"
if [ "${VEXLO_BUILD_STEP_CACHE:-on}" != off ] && [ -f "$cached/complete" ]; then
  for f in "$cached"/image-*.webp; do
    cp -f "$f" "$out/.${f##*/}.tmp.webp"
    mv -f "$out/.${f##*/}.tmp.webp" "$out/${f##*/}"
  done
  exit 0
fi
n=0
while read -r c0 c1 c2 kind; do
  n=$((n + 1))
  name=$(printf 'image-%02d.webp' "$n")
  tmp="$out/.$name.tmp.webp"
  "$ffmpeg" -v error -nostdin -y -f lavfi \
    -i "gradients=s=1920x1080:c0=$c0:c1=$c1:c2=$c2:nb_colors=3:type=$kind:x0=0:y0=0:x1=1920:y1=1080:seed=$n" \
    -frames:v 1 -c:v libwebp -quality 85 "$tmp"
  mv -f "$tmp" "$out/$name"
done <<'PALETTE'
0xe0adad 0xdcb088 0xc7e4e4 linear
0xadbce0 0x9888dc 0xe4dcc7 radial
0xcbe0ad 0x91dc88 0xd3c7e4 circular
0xe0add9 0xdc88a9 0xc7e4cb linear
0xade0d7 0x88c2dc 0xe4c7cc spiral
0xe0c8ad 0xdadc88 0xc7d5e4 linear
0x2b1e51 0x66247e 0x353d1d radial
0xafe0ad 0x88dcad 0xe3c7e4 circular
0xe0adbe 0xdc9488 0xc7e4da linear
0xadcde0 0x8894dc 0xe4d2c7 spiral
0xdce0ad 0xaddc88 0xcac7e4 linear
0xd5ade0 0xdc88c5 0xcde4c7 radial
0xade0c6 0x88dcda 0xe4c7d6 circular
0x51291e 0x7e6224 0x1d373d linear
0xadb1e0 0xa988dc 0xe4e2c7 spiral
0xc0e0ad 0x88dc91 0xd9c7e4 linear
0xe0adcf 0xdc8898 0xc7e4d1 radial
0xaddee0 0x88b0dc 0xe4c9c7 circular
0xe0d3ad 0xc9dc88 0xc7cfe4 linear
0xc4ade0 0xd788dc 0xd7e4c7 spiral
0x1e5127 0x247e5e 0x3d1d38 linear
0xe0adb4 0xdca688 0xc7e4e0 radial
0xadc2e0 0x8d88dc 0xe4d8c7 circular
0xd1e0ad 0x9bdc88 0xd0c7e4 linear
0xdfade0 0xdc88b4 0xc8e4c7 spiral
0xade0d1 0x88ccdc 0xe4c7d0 linear
0xe0c2ad 0xdcd388 0xc7d8e4 radial
0x241e51 0x5a247e 0x3a3d1d circular
0xb6e0ad 0x88dca2 0xdfc7e4 linear
0xe0adc4 0xdc8988 0xc7e4d7 spiral
0xadd3e0 0x889fdc 0xe4cec7 linear
0xe0ddad 0xb8dc88 0xc7c9e4 radial
0xcfade0 0xdc88d0 0xd1e4c7 circular
0xade0c0 0x88dcd0 0xe4c7d9 linear
0x51221e 0x7e5624 0x1d3b3d spiral
PALETTE
# Kept for the next build: written beside the cache's entries and renamed in
# whole, so a build stopped halfway leaves no half entry; older entries go.
if [ "${VEXLO_BUILD_STEP_CACHE:-on}" != off ] && mkdir -p "$cache_root" 2>/dev/null; then
  staging="$(mktemp -d "$cache_root/.new.XXXXXX")" || exit 0
  cp "$out"/image-*.webp "$staging"/ && touch "$staging/complete" || { rm -rf "$staging"; exit 0; }
  find "$cache_root" -mindepth 1 -maxdepth 1 -type d ! -name "$key" ! -name '.new.*' -exec rm -rf {} + 2>/dev/null || true
  if ! mv -T "$staging" "$cached" 2>/dev/null; then rm -rf "$staging"; fi
fi
