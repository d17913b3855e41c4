#!/usr/bin/env bash
# What a cold normal build of part of the tree costs on N processors, for
# comparing two commits (or two configurations of one) without the hours of
# a whole cold CI run: clones the commit afresh, copies in the installed parts
# the build reads (they are not in git), configures with no compiler cache at
# all (so nothing is read from or written to the developer's cache), and
# builds the named ninja folders pinned to N processors (taskset).
# Prints wall and processor minutes (user + system of the whole build's
# process tree), the translation units compiled and the machine's load.
#   bench/ci/build_slice_cost.sh N [--commit REV] [--source DIR] [--work DIR]
#       [--keep] [--slice "src tests/core ..."] [--cpus LIST] [-- CMAKE_ARGS...]
# --cpus pins the build to the named processors (taskset's list, N of them)
# instead of the machine's last N, for a machine shared by several builds.
# A slice names folders of the source tree; every target defined in or under
# each is built, and what they link. The default is about a third of the
# normal build: the foundation, media access, the editor's document, export
# planning and update safety libraries, and the test folders of core, the
# document and export planning (350 translation units, file by file).
set -euo pipefail
usage() {
  echo "usage: bench/ci/build_slice_cost.sh N [--commit REV] [--source DIR] [--work DIR] [--keep] [--slice TARGETS] [--cpus LIST] [-- CMAKE_ARGS...]" >&2
  exit 2
}
[ "$#" -ge 1 ] && [[ "$1" =~ ^[1-9][0-9]*$ ]] || usage
cores="$1"; shift
source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
commit=HEAD
work=""
keep=0
cpus=""
slice="src/core src/media src/nle/document src/nle/export/plan src/update_safety tests/core tests/nle_document tests/nle_export/plan"
cmake_args=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --commit) [ "$#" -ge 2 ] || usage; commit="$2"; shift 2 ;;
    --source) [ "$#" -ge 2 ] || usage; source="$2"; shift 2 ;;
    --work) [ "$#" -ge 2 ] || usage; work="$2"; shift 2 ;;
    --slice) [ "$#" -ge 2 ] || usage; slice="$2"; shift 2 ;;
    --cpus) [ "$#" -ge 2 ] || usage; cpus="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; cmake_args=("$@"); break ;;
    *) usage ;;
  esac
done
available="$(nproc --all)"
if [ "$cores" -gt "$available" ]; then
  echo "build_slice_cost: this machine has $available processors, not $cores" >&2
  exit 2
fi
if [ -z "$work" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/vexlo-slice-cost.XXXXXX")"
  [ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
fi
clone="$work/vexlo"
rev="$(git -C "$source" rev-parse "$commit")"
git clone --quiet --no-local "$source" "$clone"
git -C "$clone" checkout --quiet --detach "$rev"
# The same installed parts a fresh worktree copies before it builds.
for d in deps/fonts/node_modules deps/ocr/node_modules deps/ocr/unpacked \
         deps/speech/node_modules deps/speech/unpacked pages/node_modules \
         resources/motion-templates/_fonts; do
  if [ -e "$source/$d" ]; then
    mkdir -p "$(dirname "$clone/$d")"
    cp -a "$source/$d" "$clone/$d"
  fi
done
export CCACHE_DISABLE=1
if [ -z "$cpus" ]; then
  cpus="$((available - cores))-$((available - 1))"
fi
cmake -S "$clone" -B "$clone/build" -G Ninja "${cmake_args[@]}" >"$work/configure.log"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
# CMake's ninja files name a folder's targets "<folder>/all", one per folder
# that has a CMakeLists.txt.
targets=()
for folder in $slice; do
  while read -r target; do targets+=("$target"); done < <(
    sed -n "s|^build \(${folder}\(/[^:]*\)\{0,1\}/all\): phony.*|\1|p" "$clone/build/build.ninja")
done
if [ "${#targets[@]}" = 0 ]; then
  echo "build_slice_cost: no targets under $slice" >&2
  exit 2
fi
status=0
taskset -c "$cpus" /usr/bin/time -f "%e %U %S" -o "$work/time" \
  ninja -C "$clone/build" -j "$cores" "${targets[@]}" >"$work/build.log" 2>&1 || status=$?
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$status" != 0 ]; then
  tail -40 "$work/build.log" >&2
  echo "build_slice_cost: the build FAILED (log: $work/build.log)" >&2
fi
read -r wall user sys < <(tail -1 "$work/time")
units="$(awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { n[$4] = 1 } END { print length(n) }' "$clone/build/.ninja_log")"
echo "build_slice_cost: $(git -C "$clone" rev-parse --short HEAD) ${cmake_args[*]:-}"
echo "  slice: $slice"
echo "  processors $cpus ($cores), load before $load_before, after $load_after"
awk -v w="$wall" -v u="$user" -v s="$sys" -v n="$units" \
  'BEGIN { printf "  wall %.1f min, processor %.1f min, %d translation units\n", w / 60, (u + s) / 60, n }'
echo
echo "slowest 20 translation units (seconds)"
# head closes its pipe after 20 lines: under pipefail the sort before it
# would end the script with SIGPIPE (141) after a build that succeeded.
set +o pipefail
awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { t[$4] = ($2 - $1) / 1000 }
            END { for (o in t) printf "%10.1f  %s\n", t[o], o }' "$clone/build/.ninja_log" | sort -rn | head -20
exit "$status"
