#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero on any failure.
#   scripts/test.sh              the normal build
#   scripts/test.sh --sanitize   the ASan+UBSan build of the tests
#   --subset                     only the tests labelled sanitize_subset
#   -jN                          N tests at a time (default: one per processor,
#                                half as many again for the sanitizer subset)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build"
jobs=""
build_args=()
select=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) dir="$root/build-asan"; build_args+=("$arg") ;;
    --subset) select=(-L sanitize_subset); build_args+=("$arg") ;;
    -j[0-9]*) jobs="${arg#-j}" ;;
    *) echo "usage: scripts/test.sh [--sanitize] [--subset] [-jN]" >&2; exit 2 ;;
  esac
done
# Run two at a time on two processors, the sanitizer subset kept them three
# fifths busy, its tests waiting on their windows, servers and children;
# three at a time (the update tests each on a loopback of its own) they all
# passed at the first try, in a fifth less time.
if [ -z "$jobs" ]; then
  jobs="$(nproc)"
  if [ "$dir" = "$root/build-asan" ] && [ "${#select[@]}" -gt 0 ]; then jobs=$((jobs + jobs / 2)); fi
fi
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "${build_args[@]}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$dir"

# Tests that drive real windows, keys and child programs can miss a deadline
# when the whole suite shares a loaded machine, and a machine shared with
# other work can stay loaded after the suite itself has finished. Each
# failure is shown in short first, so it is seen even when the full output
# above is cut; then the failed tests run again, one at a time, each up to
# twice until it passes, and any that fails both times fails the run.
# Every test is meant to pass at its first try: the ones that needed the
# second are kept, one "pass test" a line, in Testing/Temporary/SecondTries.log
# (bench/ci/ci_cost.sh lists them).
second_tries=Testing/Temporary/SecondTries.log
rm -f "$second_tries"
run_tests() {
  local pass="$1"
  shift
  if ctest "${select[@]}" --output-on-failure -j "$jobs" "$@"; then return 0; fi
  mkdir -p Testing/Temporary
  awk -F: -v pass="$pass" 'NF > 1 { print pass, $2 }' Testing/Temporary/LastTestsFailed.log >>"$second_tries" || true
  bash "$root/tests/failure_digest.sh" Testing/Temporary/LastTest.log Testing/Temporary/LastTestsFailed.log
  echo "test: running the failed tests again, one at a time, each up to twice"
  ctest "${select[@]}" --output-on-failure --rerun-failed --repeat until-pass:2 -j 1
}

run_tests first
if [ "$dir" = "$root/build" ]; then
  # The export, caption, reels audio, job and media suites once more with
  # each test program under a Russian locale (a decimal comma), numbers
  # included (tests/user_locale.cpp); their windowed ones, the speech model
  # runs and the export graphs' five minutes of FFmpeg runs are left to the
  # first pass.
  echo "test: the export, caption, reels audio, job and media suites under ru_RU.UTF-8"
  VEXLO_TEST_USER_LOCALE=1 LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 \
    run_tests ru_RU -R '^(nle_export|nle_captions?|nle_subtitles|nle_reels_audio|nle_jobs|media)_' -E '_window_|_page_|_generation_|_mixed_|^nle_export_graph_test$'
fi
