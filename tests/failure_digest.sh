#!/usr/bin/env bash
# Prints, for each failed test of a CTest run, the lines of its output that
# say what failed (GoogleTest's failures and the values beside them, and
# sanitizer reports), at most 40 a test.
#   failure_digest.sh LastTest.log LastTestsFailed.log
set -u
log="$1" failed="$2"
[ -f "$log" ] && [ -f "$failed" ] || exit 0
while IFS=: read -r _ name; do
  [ -n "$name" ] || continue
  echo "---- $name"
  awk -v name="$name" '
    $0 ~ ("Test: " name "$") { inside = 1; next }
    inside && /^<end of output>/ { exit }
    inside && (/Failure$/ || /\[  FAILED  \]/ || /ERROR: AddressSanitizer/ || /runtime error:/ ||
               /Which is:|Actual:|Expected|Value of:/ || after > 0) {
      print; after = (/Failure$/ ? 4 : after - 1)
    }' "$log" | head -40
done <"$failed"
