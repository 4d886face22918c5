#!/usr/bin/env bash
# What continuous integration costs: a clean clone of a commit built and tested by `.ci/run`
# with an empty compiler cache. Prints the CPU-minutes of the whole run (user + system of
# every process it waited for), the build folder's size after it, and the tests' time (summed
# over tests, and the suite's wall time on two cores); beside each figure the machine's mean
# load average while it was taken, since other work on a shared machine slows every process.
#
#   bench/ci/ci_cost.sh [--ref REF] [--jobs N] [--no-two-cores] [--keep]
#
# REF (default HEAD) is taken from this checkout's repository, so uncommitted changes are not
# measured. --jobs sets the build's parallel jobs (default: what scripts/test chooses).
# The clone and its cache live under $TMPDIR and are removed at the end unless --keep.
# Costs a whole uncached build: about an hour of CPU.
set -euo pipefail

ref=HEAD
jobs=""
two_cores=1
keep=0
while (($#)); do
  case $1 in
    --ref) ref=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --no-two-cores) two_cores=0; shift ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--ref REF] [--jobs N] [--no-two-cores] [--keep]" >&2; exit 2 ;;
  esac
done

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
sha=$(git -C "$repo" rev-parse --verify "$ref^{commit}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quaven-ci-cost.XXXXXX")
sampler=""
cleanup() {
  [ -z "$sampler" ] || kill "$sampler" 2>/dev/null || true
  if ((keep)); then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

git clone --quiet --no-checkout "$(git -C "$repo" rev-parse --path-format=absolute --git-common-dir)" "$work/src"
git -C "$work/src" -c advice.detachedHead=false checkout --quiet "$sha"

# The 1-minute load average every few seconds, to average over each phase.
loads="$work/loads"
(while :; do echo "$(date +%s) $(cut -d' ' -f1 /proc/loadavg)"; sleep 5; done) >"$loads" &
sampler=$!
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
mean_load() {  # mean_load FROM TO (epoch seconds)
  awk -v a="$1" -v b="$2" '$1 >= a && $1 <= b { s += $2; n++ } END { printf "%.1f", n ? s / n : 0 }' "$loads"
}

# A fresh cache: every unit is compiled, and the run pays for storing it as CI would.
export CCACHE_DIR="$work/ccache"
unset CCACHE_BASEDIR QUAVEN_BUILD_DIR
if [ -n "$jobs" ]; then export CMAKE_BUILD_PARALLEL_LEVEL=$jobs; fi

echo "measuring $sha in $work/src"
start=$(date +%s)
status=0
/usr/bin/time -f '%U %S %e' -o "$work/run.time" \
  bash -c 'cd "$0" && .ci/run' "$work/src" >"$work/run.log" 2>&1 || status=$?
end=$(date +%s)
# A failed run puts "Command exited with non-zero status N" before the figures.
read -r user sys wall < <(tail -n1 "$work/run.time") || true
if ((status != 0)); then
  echo ".ci/run failed ($status); the end of its log:"
  tail -n 40 "$work/run.log"
fi
build="$work/src/build"

# The build's share, from the steps ninja timed (wall time of each step, summed).
steps=$(awk -F'\t' '!/^#/ { t = ($2 - $1) / 1000
  if ($4 ~ /\.o$/) c += t; else if ($4 ~ /\.gch$/) p += t; else if ($4 ~ /(\.so|\.a)$/ || $4 !~ /\./) l += t; else o += t }
  END { printf "compile %.1f, precompiled header %.1f, link and archive %.1f, other %.1f", c/60, p/60, l/60, o/60 }' \
  "$build/.ninja_log" 2>/dev/null || echo "no ninja log")
tests_line=$(grep -E '^[0-9]+% tests passed' "$work/run.log" | tail -n1 || true)
summed=$(grep -E 'Test +#[0-9]+: ' "$work/run.log" | grep -oE '[0-9.]+ sec' | awk '{ s += $1 } END { printf "%.0f", s }')
test_wall=$(grep -oE 'Total Test time \(real\) = +[0-9.]+' "$work/run.log" | grep -oE '[0-9.]+$' || echo "?")
size=$(du -s --block-size=1M "$build" | cut -f1)
size_load=$(cut -d' ' -f1 /proc/loadavg)

printf '\nclean clone of %s, empty compiler cache\n' "${sha:0:12}"
printf '  .ci/run:           %.1f CPU-minutes (user %.1f, system %.1f), %.1f min wall   load %s\n' \
  "$(calc "($user + $sys) / 60")" "$(calc "$user / 60")" \
  "$(calc "$sys / 60")" "$(calc "$wall / 60")" "$(mean_load "$start" "$end")"
printf '  build steps (min):  %s\n' "$steps"
printf '  build folder:      %.2f GB                                             load %s\n' \
  "$(calc "$size / 1024")" "$size_load"
printf '  tests:             %s s summed, %s s wall (ctest -j%s)              load %s\n' \
  "$summed" "$test_wall" "$(nproc)" "$(mean_load "$((end - ${test_wall%.*} - 5))" "$end")"
printf '  %s\n' "${tests_line:-no test summary}"

if ((two_cores && status == 0)); then
  # The same suite on two cores, the build already done: its wall time and its CPU.
  start2=$(date +%s)
  status2=0
  /usr/bin/time -f '%U %S %e' -o "$work/two.time" \
    taskset -c 0,1 bash -c 'cd "$0" && scripts/test' "$work/src" >"$work/two.log" 2>&1 || status2=$?
  end2=$(date +%s)
  read -r u2 s2 w2 < <(tail -n1 "$work/two.time") || true
  summed2=$(grep -E 'Test +#[0-9]+: ' "$work/two.log" | grep -oE '[0-9.]+ sec' | awk '{ s += $1 } END { printf "%.0f", s }')
  printf '  tests on 2 cores:  %.0f s wall, %s s summed, %.1f CPU-minutes     load %s\n' \
    "$w2" "$summed2" "$(calc "($u2 + $s2) / 60")" "$(mean_load "$start2" "$end2")"
  printf '  %s\n' "$(grep -E '^[0-9]+% tests passed' "$work/two.log" | tail -n1 || echo "no test summary ($status2)")"
  ((status2 == 0)) || tail -n 30 "$work/two.log"
fi
exit "$status"
