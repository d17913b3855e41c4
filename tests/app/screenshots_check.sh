#!/usr/bin/env bash
# The README's pictures taken into a fresh folder by scripts/screenshots.sh:
# every one of them is there, decodes as a PNG and is not one flat colour.
set -u
source_dir="${VEXLO_SOURCE_DIR:?}"
folder="${VEXLO_TEST_TMP:-${TMPDIR:-/tmp}}/images"
if ! bash "$source_dir/scripts/screenshots.sh" "$folder"; then
  echo "screenshots_check: scripts/screenshots.sh failed" >&2
  exit 1
fi
failed=0
for name in settings-overview settings-recording capture-overlay recording-bar launcher editor export-dialog teleprompter; do
  file="$folder/$name.png"
  if [ ! -s "$file" ]; then
    echo "screenshots_check: $name.png was not written" >&2
    failed=1
    continue
  fi
  if ! info="$(identify -format '%m %w %h %k' "$file" 2>&1)"; then
    echo "screenshots_check: $name.png does not decode: $info" >&2
    failed=1
    continue
  fi
  read -r format width height colours <<<"$info"
  size="$(stat -c %s "$file")"
  echo "$name.png: $format ${width}x$height, $colours colours, $size bytes"
  if [ "$format" != PNG ]; then
    echo "screenshots_check: $name.png is $format, not PNG" >&2
    failed=1
  fi
  if [ "$colours" -le 1 ]; then
    echo "screenshots_check: $name.png is one flat colour" >&2
    failed=1
  fi
done
exit "$failed"
