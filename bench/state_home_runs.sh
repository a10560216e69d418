#!/usr/bin/env bash
# Whether the spooler's state home ages: the same list of 150 pages, each of its own paper size (so every page
# registers a form and writes the user's default paper), converted four times in a row on one state home.
# Prints a Markdown table of each run's wall seconds (the median over SERIES fresh state homes) and the state
# home's size after it, and the fourth run's time as a multiple of the first. Not a test and not part of CI.
#
#   bench/state_home_runs.sh [path/to/tessaly]      (default: build/release/tessaly)
#   SERIES=5 PAGES=150 bench/state_home_runs.sh     (default: 3 series of 4 runs, 150 pages)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
tessaly="$(realpath "${1:-$root/build/release/tessaly}")"
series="${SERIES:-3}"
pages="${PAGES:-150}"
runs=4
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Page i is (100 + i) x (150 + i) pixels at 25.4 dots per inch: (100 + i) x (150 + i) millimetres, a size no
# other page has.
python3 - "$work/in" "$pages" <<'EOF'
import os, struct, sys, zlib
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
for i in range(count):
    w, h = 100 + i, 150 + i
    raw = b''.join(b'\0' + bytes(v for x in range(w) for v in ((x * 7 + y * 3 + i) & 255, (x + i) & 255, (y * 5) & 255))
                   for y in range(h))
    dpm = 1000  # 25.4 dots per inch
    png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
           chunk(b'pHYs', struct.pack('>IIB', dpm, dpm, 1)) + chunk(b'IDAT', zlib.compress(raw, 6)) +
           chunk(b'IEND', b''))
    with open(os.path.join(folder, 'p%03d.png' % i), 'wb') as f:
        f.write(png)
EOF
ls "$work"/in/*.png > "$work/list.txt"

declare -A seconds
declare -A home_bytes
for s in $(seq 1 "$series"); do
  home="$work/home$s"
  for r in $(seq 1 "$runs"); do
    # tessaly's exit code is 1 when the last file was converted.
    code=0
    /usr/bin/time -f %e -o "$work/time" env TESSALY_HOME="$home" "$tessaly" "$work/list.txt" "$work/out.xps" \
      >/dev/null 2>"$work/err" || code=$?
    if [ "$code" != 1 ]; then echo "run $r of series $s failed ($code):" >&2; cat "$work/err" >&2; exit 1; fi
    seconds[$r]+="$(tail -1 "$work/time") "
    home_bytes[$r]+="$(du -sb "$home" | cut -f1) "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "| run | wall seconds (median of $series) | state home after it (MiB, largest of $series) |"
echo "|---:|---:|---:|"
for r in $(seq 1 "$runs"); do
  mib=$(echo "${home_bytes[$r]}" | tr ' ' '\n' | grep -v '^$' | sort -g | tail -1 | awk '{printf "%.2f", $1/1048576}')
  echo "| $r | $(echo "${seconds[$r]}" | median) | $mib |"
done
first=$(echo "${seconds[1]}" | median)
fourth=$(echo "${seconds[$runs]}" | median)
echo
echo "run 4 / run 1: $(awk -v a="$fourth" -v b="$first" 'BEGIN {printf "%.2f", a / b}') ($pages pages, each of its own size)"
