#!/usr/bin/env bash
# Times whole runs of tessaly against the tools a user would pick instead, on the same generated inputs, in
# one run, and prints pages per second and peak memory with ratios to tessaly:
#   100 colour JPEG pages (A4 at 300 dpi), one 100-page CCITT G4 TIFF, 50 palette PNGs.
# Peers: img2pdf and tiff2pdf (image to PDF, the closest lossless peers) and ImageMagick's convert.
#   bench/compare_peers.sh [TESSALY_BINARY]      (default: build/release/tessaly)
# Inputs are kept in bench/out/corpus between runs; delete it to regenerate.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tessaly="${1:-$root/build/release/tessaly}"
out="$root/bench/out"
corpus="$out/corpus"
im=/usr/bin/convert  # the real ImageMagick, not a wrapper earlier on PATH
mkdir -p "$corpus/jpeg" "$corpus/png" "$corpus/tiff"

if [ ! -x "$tessaly" ]; then echo "no tessaly binary at $tessaly (build it first)" >&2; exit 2; fi
for tool in img2pdf tiff2pdf tiffcp "$im" /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run scripts/setup)" >&2; exit 2; }
done

# Each page differs (a bar at a page-dependent place), so no tool can share one image across pages.
if [ ! -f "$corpus/jpeg/page100.jpg" ]; then
  echo "generating 100 JPEG pages..." >&2
  "$im" -size 2480x3508 gradient:'#3060c0'-'#f0c040' -density 300 -units PixelsPerInch "$out/base.png"
  for i in $(seq -w 1 100); do
    n=$((10#$i))
    "$im" "$out/base.png" -fill "rgb($((n * 2)),40,90)" -draw "rectangle 100,$((n * 30)) 2380,$((n * 30 + 200))" \
      -quality 85 -density 300 -units PixelsPerInch "$corpus/jpeg/page$i.jpg"
  done
fi
if [ ! -f "$corpus/tiff/book.tif" ]; then
  echo "generating a 100-page G4 TIFF..." >&2
  tmp=$(mktemp -d)
  for i in $(seq -w 1 100); do
    n=$((10#$i))
    "$im" -size 2480x3508 xc:white -fill black -draw "rectangle 200,$((n * 30)) 2280,$((n * 30 + 40))" \
      -draw "rectangle 200,2000 $((300 + n * 19)),2100" -monochrome -density 300 -units PixelsPerInch \
      -compress Group4 "$tmp/p$i.tif"
  done
  tiffcp -c g4 "$tmp"/p*.tif "$corpus/tiff/book.tif"
  rm -rf "$tmp"
fi
if [ ! -f "$corpus/png/pic50.png" ]; then
  echo "generating 50 palette PNGs..." >&2
  for i in $(seq -w 1 50); do
    n=$((10#$i))
    "$im" -size 1600x1200 plasma:fractal -seed "$n" -colors 200 -density 150 -units PixelsPerInch \
      "PNG8:$corpus/png/pic$i.png" 2>/dev/null ||
      "$im" -size 1600x1200 gradient:red-blue -fill "rgb($((n * 5)),200,20)" \
        -draw "circle 800,600 $((800 + n * 10)),600" -colors 200 "PNG8:$corpus/png/pic$i.png"
  done
fi

# run NAME PAGES CMD...: prints "NAME PAGES SECONDS PEAK_KIB STATUS". tessaly exits with 1 when the
# last file was converted; the peers exit with 0.
run() {
  local name=$1 pages=$2
  shift 2
  local stats status=ok code=0
  stats=$(mktemp)
  /usr/bin/time -q -f "%e %M" -o "$stats" "$@" >/dev/null 2>"$out/$name.err" || code=$?
  case "$name:$code" in
    *:tessaly:1 | *:0) ;;
    *) status=failed ;;
  esac
  read -r seconds peak <"$stats"
  rm -f "$stats"
  echo "$name $pages $seconds $peak $status"
}

home=$(mktemp -d)
export TESSALY_HOME="$home"
"$tessaly" "$corpus/png/pic01.png" "$out/warmup.xps" >/dev/null 2>&1 || true  # starts the spooler once

results=$(mktemp)
{
  run "jpeg:tessaly" 100 "$tessaly" "$corpus/jpeg/*.jpg" "$out/jpeg.xps"
  run "jpeg:img2pdf" 100 img2pdf "$corpus"/jpeg/*.jpg -o "$out/jpeg.pdf"
  run "jpeg:convert" 100 "$im" "$corpus"/jpeg/*.jpg "$out/jpeg-im.pdf"
  run "tiff:tessaly" 100 "$tessaly" "$corpus/tiff/book.tif" "$out/tiff.xps"
  run "tiff:tiff2pdf" 100 tiff2pdf -o "$out/tiff.pdf" "$corpus/tiff/book.tif"
  run "tiff:img2pdf" 100 img2pdf "$corpus/tiff/book.tif" -o "$out/tiff-img2pdf.pdf"
  run "tiff:convert" 100 "$im" "$corpus/tiff/book.tif" "$out/tiff-im.pdf"
  run "png:tessaly" 50 "$tessaly" "$corpus/png/*.png" "$out/png.xps"
  run "png:img2pdf" 50 img2pdf "$corpus"/png/*.png -o "$out/png.pdf"
  run "png:convert" 50 "$im" "$corpus"/png/*.png "$out/png-im.pdf"
} | tee "$results" >&2
rm -rf "$home"

echo
echo "| set | tool | pages/s | peak MiB | tessaly speed ratio | tessaly memory ratio | status |"
echo "|---|---|---|---|---|---|---|"
awk '
  { split($1, k, ":"); set = k[1]; tool = k[2]
    pps = ($3 > 0) ? $2 / $3 : 0
    if (tool == "tessaly") { tp[set] = pps; tm[set] = $4 }
    line[NR] = set " " tool " " pps " " $4 " " $5 }
  END {
    for (i = 1; i <= NR; i++) {
      split(line[i], f, " ")
      sr = (f[3] > 0) ? tp[f[1]] / f[3] : 0
      mr = (f[4] > 0) ? tm[f[1]] / f[4] : 0
      printf "| %s | %s | %.1f | %.0f | %.2f | %.2f | %s |\n", f[1], f[2], f[3], f[4] / 1024, sr, mr, f[5]
    }
  }' "$results"
rm -f "$results"
echo
echo "Ratios: tessaly's pages per second (memory) divided by the peer's; above 1 means tessaly is faster (uses more)."
