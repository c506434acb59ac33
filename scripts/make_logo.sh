#!/usr/bin/env bash
# Draws assets/images/TEQ_logo_noBG.png: "TEQ" in white on a purple disc with a thin clock ring,
# on a transparent background (it must read at 30 by 30). Run once; the PNG is committed.
set -euo pipefail
out="$(dirname "$0")/../assets/images/TEQ_logo_noBG.png"
convert -size 256x256 xc:none \
  -fill '#9E15AA' -draw 'circle 128,128 128,6' \
  -fill none -stroke white -strokewidth 6 -draw 'circle 128,128 128,24' \
  -stroke none -fill white -font DejaVu-Sans-Bold -pointsize 84 \
  -gravity center -annotate +0+4 'TEQ' \
  "PNG32:$out"
echo "wrote $out"
