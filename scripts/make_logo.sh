#!/usr/bin/env bash
# Draws assets/images/TEQ_logo_noBG.png: "TEQ" in white on a purple disc with a thin clock ring,
# on a transparent background (it must read at 30 by 30), and the icon theme sizes. Run once; the
# PNGs are committed.
set -euo pipefail
out="$(dirname "$0")/../assets/images/TEQ_logo_noBG.png"
convert -size 256x256 xc:none \
  -fill '#9E15AA' -draw 'circle 128,128 128,6' \
  -fill none -stroke white -strokewidth 6 -draw 'circle 128,128 128,24' \
  -stroke none -fill white -font DejaVu-Sans-Bold -pointsize 84 \
  -gravity center -annotate +0+4 'TEQ' \
  "PNG32:$out"
echo "wrote $out"

# The desktop's icon theme sizes, scaled down from it (no date chunks: the files stay byte-stable).
for size in 16 22 24 32 48 64 128 256; do
  icon="$(dirname "$0")/../assets/icons/hicolor/${size}x${size}/apps/teq.png"
  mkdir -p "$(dirname "$icon")"
  convert "$out" -resize "${size}x${size}" -strip -define png:exclude-chunks=date,time "PNG32:$icon"
done
echo "wrote assets/icons/hicolor/*/apps/teq.png"
