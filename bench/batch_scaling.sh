#!/usr/bin/env bash
# What tessaly-batch does on one machine: pages per second with 1 and 2 tessaly runs at once over the JPEG
# set (pages written as they are) and the decode-path set (colour LZW TIFFs, one page a file), and, for the
# JPEG set, one plain tessaly run over the same list. Whole runs into a fresh output folder each time, median
# of REPEATS; prints Markdown tables. Not a test and not part of CI.
#
#   bench/batch_scaling.sh [build folder]                (default: build/release)
#   REPEATS=5 bench/batch_scaling.sh
#
# Inputs come from bench/make_inputs.py (bench/out/corpus: jpeg/page001..100.jpg, lzw/colour.tif, whose 20
# pages are split into one file each with tiffsplit).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
repeats="${REPEATS:-3}"
corpus="$root/bench/out/corpus"
work="$root/bench/out/batch"

die() { echo "batch_scaling: $*" >&2; exit 2; }
[ -x "$build/tessaly-batch" ] && [ -x "$build/tessaly" ] || die "build tessaly and tessaly-batch in $build first"
command -v tiffsplit >/dev/null || die "tiffsplit is missing (libtiff-tools, from scripts/setup)"
[ -d "$corpus/jpeg" ] && [ -d "$corpus/lzw" ] || python3 "$root/bench/make_inputs.py" "$corpus" jpeg lzw

rm -rf "$work"
mkdir -p "$work/lzw"
(cd "$work/lzw" && tiffsplit "$corpus/lzw/colour.tif" page-)
ls "$corpus"/jpeg/*.jpg > "$work/jpeg.txt"
ls "$work"/lzw/*.tif > "$work/lzw.txt"
# tessaly-batch's default state homes (one per worker) then go under $work; the plain tessaly run gets one.
unset TESSALY_HOME
export TMPDIR="$work"

# Median wall seconds of a command run REPEATS times after one warm-up, the output folder removed before each.
median_seconds() {
  local out="$1"; shift
  local times=()
  for ((i = 0; i <= repeats; i++)); do
    rm -rf "$out"; mkdir -p "$out"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    [ "$i" -eq 0 ] || times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

row() { # set, way, pages, seconds
  awk -v set="$1" -v way="$2" -v pages="$3" -v s="$4" 'BEGIN { printf "| %s | %s | %d | %.2f | %.1f |\n", set, way, pages, s, pages / s }'
}

echo "| Set | Run | Pages | Median wall s | Pages/s |"
echo "|---|---|---:|---:|---:|"
for set in jpeg lzw; do
  list="$work/$set.txt"
  pages=$(wc -l < "$list")  # one page a file
  for jobs in 1 2; do
    s=$(median_seconds "$work/out" "$build/tessaly-batch" run "$list" "$work/out" --jobs "$jobs")
    row "$set" "tessaly-batch --jobs $jobs" "$pages" "$s"
  done
  s=$(TESSALY_HOME="$work/state" median_seconds "$work/out" "$build/tessaly" "$list" "$work/out/*.xps")
  row "$set" "one tessaly run over the list" "$pages" "$s"
done
