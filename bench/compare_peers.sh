#!/usr/bin/env bash
# Measures tessaly as a user meets it, whole runs from the command line, against the tools a user would pick
# instead, in one run on this machine, and prints Markdown tables ready to paste: median wall seconds of
# REPEATS runs, pages per second, output bytes ÷ input bytes, peak resident memory, and tessaly's ratios to
# each peer. Not a test and not part of CI.
#
#   bench/compare_peers.sh [path/to/tessaly]              (default: build/release/tessaly)
#   SETS="jpeg g4" REPEATS=5 bench/compare_peers.sh       (default: every set, 3 repeats)
#   nice -n 10 bench/compare_peers.sh                     (on a shared machine; expect noise)
#
# Sets (made once by bench/make_inputs.py into bench/out/corpus, a folder each, named after the set but for
# memory's page-counts; delete a set's folder there to remake it):
#   jpeg    100 A4 300-dpi photographic JPEG pages, quality 85     tessaly 'jpeg/*.jpg' out.xps
#   g4      one 100-page scanned-text CCITT G4 TIFF, 300 dpi
#   png     50 A4 chart pages as palette PNG, 200 dpi
#   lzw     one 20-page photographic LZW colour TIFF, A4 at 150 dpi (tessaly's decode path)
#   big     one 10000 x 10000 photographic RGB PNG
#   huge    the same picture with an embedded sRGB ICC profile (hugepng) and as an LZW TIFF (hugetiff, against
#           tiff2pdf -z); and 70,000 small different bilevel pages in one TIFF (pages70000: memory that stays
#           flat in the page count)
#   small   500 PNG pages of 64 x 64 pixels, paper from each image and with -paper 9
#   memory  tessaly's peak memory for 10, 100 and 300 JPEG and G4 pages (MEMORY_REPEATS runs each, default 1:
#           peak memory hardly varies between runs, and 300 pages take long)
# Peers: img2pdf (every set), tiff2pdf (TIFF sets; `tiff2pdf -z` too for LZW, which tiff2pdf cannot copy) and
# `zip -0` of the inputs, the I/O floor: reading the inputs and writing them once more.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
tessaly="$(realpath "${1:-$root/build/release/tessaly}")"
sets="${SETS:-jpeg g4 png lzw big huge small memory}"
repeats="${REPEATS:-3}"
memory_repeats="${MEMORY_REPEATS:-1}"
corpus="$root/bench/out/corpus"
work="$root/bench/out/run"  # outputs, logs and state homes of this run; outputs are deleted once measured
results="$work/results.tsv"
report="$root/bench/out/report.md"

die() { echo "compare_peers: $*" >&2; exit 2; }

check_tools() {
  [ -x "$tessaly" ] || die "no tessaly binary at $tessaly (build it first)"
  local tool
  for tool in img2pdf tiff2pdf tiffcp ppm2tiff zip python3 /usr/bin/convert /usr/bin/time; do
    command -v "$tool" >/dev/null || die "missing $tool (run scripts/setup)"
  done
  local name known="jpeg g4 png lzw big huge small memory"
  for name in $sets; do
    [[ " $known " == *" $name "* ]] || die "unknown set $name (sets: $known)"
  done
}

# A state home whose spooler has been started once, copied afresh for every tessaly run: no run pays for
# starting the spooler, and none finds paper forms an earlier run registered. The warm-up picture has a size
# no set uses, so the form it registers helps no set.
prepare_state_home() {
  template="$work/state-home"
  mkdir -p "$template"
  /usr/bin/convert -size 236x118 xc:gray -density 300 -units PixelsPerInch "$work/warmup.png"
  TESSALY_HOME="$template" "$tessaly" "$work/warmup.png" "$work/warmup.xps" >"$work/warmup.log" 2>&1 || true
  [ -f "$template/spooler.db" ] || die "the warm-up run did not start the spooler (see $work/warmup.log)"
  rm -f "$work/warmup.xps"
}

total_bytes() { stat -L -c %s "$@" | awk '{ sum += $1 } END { print sum }'; }

# run_once SET LABEL PAGES INPUT_BYTES OUTPUT COMMAND...: runs the command once and appends one record to
# the results: set, label, pages, wall seconds, peak KiB, input bytes, output bytes, status.
# Wall time comes from bash's clock (microseconds), peak memory from /usr/bin/time; -q keeps time's own
# "exited with non-zero status" notice out of its figures. tessaly exits with the last file's result, 1 for
# a converted file; the peers exit with 0.
run_once() {
  local set=$1 label=$2 pages=$3 input_bytes=$4 output=$5
  shift 5
  local expected=0 code=0 log="$work/logs/$set.${label// /_}.log"
  if [ "$1" = "$tessaly" ]; then
    expected=1
    export TESSALY_HOME="$work/home"
    rm -rf "$TESSALY_HOME"
    cp -a "$template" "$TESSALY_HOME"
  fi
  rm -f "$output"
  local start=$EPOCHREALTIME
  /usr/bin/time -q -f %M -o "$work/peak" "$@" >"$log" 2>&1 || code=$?
  local end=$EPOCHREALTIME
  local seconds peak output_bytes=0 status=ok
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  peak=$(tail -n 1 "$work/peak")
  [ -s "$output" ] && output_bytes=$(stat -c %s "$output")
  if [ "$code" -ne "$expected" ]; then
    status="exit $code"
  fi
  if [ "$output_bytes" -eq 0 ]; then
    status="$status, no output"
    status="${status#ok, }"
  fi
  rm -f "$output"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$label" "$pages" "$seconds" "$peak" "$input_bytes" \
    "$output_bytes" "$status" >>"$results"
  echo "  $label: ${seconds} s, ${peak} KiB, $status" >&2
}

# compare SET PAGES INPUT [EXTRA]: tessaly on INPUT (one file or a wildcard pattern, given quoted as a user
# would), img2pdf and `zip -0` on the files it names, and the set's own further runs (function EXTRA, given
# the set, pages, input bytes and the files). Repeat by repeat, so that a burst of load on the shared machine spreads
# over all tools of the set instead of falling on one.
compare() {
  local set=$1 pages=$2 input=$3 extra=${4:-} bytes
  # shellcheck disable=SC2206  # the pattern is meant to expand here, into the files tessaly will find
  local files=($input)
  bytes=$(total_bytes "${files[@]}")
  for _ in $(seq "$repeats"); do
    run_once "$set" tessaly "$pages" "$bytes" "$work/$set.xps" "$tessaly" "$input" "$work/$set.xps"
    [ -z "$extra" ] || "$extra" "$set" "$pages" "$bytes" "${files[@]}"
    run_once "$set" img2pdf "$pages" "$bytes" "$work/$set.pdf" img2pdf "${files[@]}" -o "$work/$set.pdf"
    run_once "$set" "zip -0" "$pages" "$bytes" "$work/$set.zip" zip -0 -q -j "$work/$set.zip" "${files[@]}"
  done
}

set_jpeg() { compare jpeg 100 "$corpus/jpeg/*.jpg"; }
set_g4() { compare g4 100 "$corpus/g4/book.tif" tiff2pdf_runs; }
set_png() { compare png 50 "$corpus/png/*.png"; }
set_lzw() { compare lzw 20 "$corpus/lzw/colour.tif" tiff2pdf_runs; }
set_big() { compare big 1 "$corpus/big/big.png"; }
set_small() { compare small 500 "$corpus/small/*.png" standard_paper_run; }

# The huge pages: only the tools that take them (img2pdf decodes a TIFF whole; tiff2pdf takes no PNG, and
# without -m 0 its default memory limit refuses both TIFFs).
set_huge() {
  local h="$corpus/huge" bytes
  compare hugepng 1 "$h/icc.png"
  bytes=$(total_bytes "$h/lzw.tif")
  for _ in $(seq "$repeats"); do
    run_once hugetiff tessaly 1 "$bytes" "$work/ht.xps" "$tessaly" "$h/lzw.tif" "$work/ht.xps"
    run_once hugetiff "tiff2pdf -z" 1 "$bytes" "$work/ht.pdf" tiff2pdf -m 0 -z -o "$work/ht.pdf" "$h/lzw.tif"
    run_once hugetiff "zip -0" 1 "$bytes" "$work/ht.zip" zip -0 -q -j "$work/ht.zip" "$h/lzw.tif"
  done
  bytes=$(total_bytes "$h/pages70000.tif")
  for _ in $(seq "$memory_repeats"); do
    run_once pages70000 tessaly 70000 "$bytes" "$work/p.xps" "$tessaly" "$h/pages70000.tif" "$work/p.xps"
    run_once pages70000 tiff2pdf 70000 "$bytes" "$work/p.pdf" tiff2pdf -m 0 -o "$work/p.pdf" "$h/pages70000.tif"
    run_once pages70000 "zip -0" 70000 "$bytes" "$work/p.zip" zip -0 -q -j "$work/p.zip" "$h/pages70000.tif"
  done
}

# tiff2pdf copies G4 data as it is; LZW it cannot copy, so it writes that uncompressed, or with -z deflated.
tiff2pdf_runs() {
  local set=$1 pages=$2 bytes=$3 book=$4
  run_once "$set" tiff2pdf "$pages" "$bytes" "$work/$set-t.pdf" tiff2pdf -o "$work/$set-t.pdf" "$book"
  if [ "$set" = lzw ]; then
    run_once "$set" "tiff2pdf -z" "$pages" "$bytes" "$work/$set-z.pdf" tiff2pdf -z -o "$work/$set-z.pdf" "$book"
  fi
}

# Without -paper every page gets a paper of its image's size; -paper 9 (A4) shows what that costs.
standard_paper_run() {
  local set=$1 pages=$2 bytes=$3
  run_once "$set" "tessaly -paper 9" "$pages" "$bytes" "$work/$set.xps" \
    "$tessaly" -paper 9 "$corpus/small/*.png" "$work/$set.xps"
}

set_memory() {
  local counts="$corpus/page-counts"
  for _ in $(seq "$memory_repeats"); do
    run_once memory "JPEG" 10 0 "$work/m.xps" "$tessaly" "$counts/jpeg10/*.jpg" "$work/m.xps"
    run_once memory "JPEG" 100 0 "$work/m.xps" "$tessaly" "$corpus/jpeg/*.jpg" "$work/m.xps"
    run_once memory "JPEG" 300 0 "$work/m.xps" "$tessaly" "$counts/jpeg300/*.jpg" "$work/m.xps"
    run_once memory "G4" 10 0 "$work/m.xps" "$tessaly" "$counts/book10.tif" "$work/m.xps"
    run_once memory "G4" 100 0 "$work/m.xps" "$tessaly" "$corpus/g4/book.tif" "$work/m.xps"
    run_once memory "G4" 300 0 "$work/m.xps" "$tessaly" "$counts/book300.tif" "$work/m.xps"
  done
}

# Medians per set and tool (per page count for the memory set), then the tables. tessaly's ratios are
# against its own first row of the set: speed is its pages per second divided by the tool's (above 1:
# tessaly is faster), output and memory are its figures divided by the tool's (below 1: tessaly's smaller).
print_tables() {
  awk -F '\t' '
    function median(list,   v, n, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function ratio(a, b) { return (a > 0 && b > 0) ? sprintf(a / b >= 0.1 ? "%.2f" : "%.2g", a / b) : "—" }
    function rate(r) { return sprintf(r >= 100 ? "%.0f" : r >= 10 ? "%.1f" : "%.2f", r) }
    {
      key = $1 SUBSEP $2 SUBSEP $3
      if (!(key in seen)) { seen[key] = 1; order[++rows] = key; status[key] = $8 }
      seconds[key] = seconds[key] " " $4; peak[key] = peak[key] " " $5
      input[key] = $6; output[key] = $7
      if ($8 != "ok" && status[key] == "ok") status[key] = $8
    }
    END {
      for (i = 1; i <= rows; i++) {
        split(order[i], k, SUBSEP)
        if (k[1] == "memory") continue
        if (!peers_header++) {
          printf "| set | tool | pages | wall s | pages/s | output ÷ input | peak MiB "
          print "| tessaly speed ÷ this | tessaly output ÷ this | tessaly memory ÷ this | status |"
          print "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"
        }
        s = median(seconds[order[i]]); m = median(peak[order[i]]) / 1024
        pps = (s > 0) ? k[3] / s : 0
        o = (output[order[i]] > 0) ? sprintf("%.2f", output[order[i]] / input[order[i]]) : "—"
        # No ratios against a tessaly run that failed: its time would be that of a refusal.
        if (k[2] == "tessaly") {
          ok = (status[order[i]] == "ok")
          ref = k[1]; ref_pps = ok * pps; ref_out = ok * output[order[i]]; ref_mem = ok * m
        }
        if (ref != k[1]) { ref_pps = 0; ref_out = 0; ref_mem = 0 }
        mine = (k[2] == "tessaly")
        printf "| %s | %s | %d | %.2f | %s | %s | %.0f | %s | %s | %s | %s |\n", k[1], k[2], k[3], s, rate(pps),
          o, m,
          mine ? "—" : ratio(ref_pps, pps), mine ? "—" : ratio(ref_out, output[order[i]]),
          mine ? "—" : ratio(ref_mem, m), status[order[i]]
      }
      for (i = 1; i <= rows; i++) {
        split(order[i], k, SUBSEP)
        if (k[1] != "memory") continue
        if (!memory_header++) {
          if (peers_header) print ""
          print "| tessaly, pages | peak MiB | wall s | pages/s | status |"
          print "|---|---:|---:|---:|---|"
        }
        s = median(seconds[order[i]])
        printf "| %d %s pages | %.0f | %.2f | %s | %s |\n", k[3], k[2], median(peak[order[i]]) / 1024, s,
          rate((s > 0) ? k[3] / s : 0), status[order[i]]
      }
    }' "$results"
}

main() {
  check_tools
  local began=$EPOCHREALTIME name
  # shellcheck disable=SC2086  # the set names are words
  python3 "$root/bench/make_inputs.py" "$corpus" $sets
  rm -rf "${work:?}"
  mkdir -p "$work/logs"
  : >"$results"
  prepare_state_home
  for name in $sets; do
    echo "set $name:" >&2
    "set_$name"
  done
  rm -rf "${work:?}/home"
  {
    local commit
    commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "?")
    echo "Peers compared on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), checkout $commit," \
      "medians of $repeats runs"
    echo
    print_tables
    echo
    local took
    took=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
    echo "The whole run took $took s (input generation included when it ran)."
  } | tee "$report"
}

main
