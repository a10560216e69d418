#!/usr/bin/env bash
# The fixed cost of a run, which batches of small files pay once per process: the median wall time and
# processor time (user + system) of RUNS whole runs on a one-page CCITT G4 TIFF and on one small JPEG, each run
# with a fresh copy of a state home whose spooler was started once (as compare_peers.sh prepares it), and the
# libraries the program loads at start-up. Not a test and not part of CI.
#
#   bench/one_page_runs.sh [path/to/tessaly [RUNS]]     (default: build/release/tessaly, 30 runs)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
tessaly="$(realpath "${1:-$root/build/release/tessaly}")"
runs=${2:-30}
corpus="${TESSALY_CORPUS_DIR:-$root/../shared/corpus}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/template"
/usr/bin/convert -size 236x118 xc:gray -density 300 -units PixelsPerInch "$work/warmup.png"
TESSALY_HOME="$work/template" "$tessaly" "$work/warmup.png" "$work/warmup.xps" >/dev/null 2>&1 || true
[ -f "$work/template/spooler.db" ] || { echo "the warm-up run did not start the spooler" >&2; exit 1; }

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

# measure INPUT: "wall-ms cpu-ms", medians over the runs.
measure() {
  local input=$1 i start end
  : >"$work/wall"
  : >"$work/cpu"
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/home" "$work/out.xps"
    cp -a "$work/template" "$work/home"
    start=$EPOCHREALTIME
    TESSALY_HOME="$work/home" /usr/bin/time -q -f '%U %S' -o "$work/time" "$tessaly" "$input" "$work/out.xps" \
      >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }' >>"$work/wall"
    awk '{ printf "%.0f\n", ($1 + $2) * 1000 }' "$work/time" >>"$work/cpu"
  done
  echo "$(median <"$work/wall") $(median <"$work/cpu")"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); libraries at start-up (ldd): $(ldd "$tessaly" | wc -l)"
echo "| input | median wall ms | median processor ms |"
echo "|---|---|---|"
for input in "tiff/hopper_g4.tif" "jpeg/dpi.jpeg"; do
  read -r wall cpu < <(measure "$corpus/$input")
  echo "| $input | $wall | $cpu |"
done
