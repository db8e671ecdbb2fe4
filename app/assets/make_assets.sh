#!/usr/bin/env bash
# Draws the brand icons and the demo images with ImageMagick. Run it again after a change
# and commit the results; the build only reads the files.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p brand demos

brand() {  # size
  local s=$1 r=$(( $1 * 22 / 100 ))
  convert -size "${s}x${s}" gradient:'#14B8A6-#0F766E' \
    \( -size "${s}x${s}" xc:black -fill white -draw "roundrectangle 0,0,$((s-1)),$((s-1)),$r,$r" \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -fill none -stroke white -strokewidth $(( s / 11 )) \
    -draw "arc $((s*22/100)),$((s*22/100)) $((s*78/100)),$((s*78/100)) 40,320" \
    -stroke none -fill '#CCFBF1' -draw "circle $((s*66/100)),$((s*50/100)) $((s*73/100)),$((s*50/100))" \
    -strip "brand/icon-${s}.png"
}
brand 64
brand 128
# brand/icon-72.png, the login page's brand image, is icon-128.png scaled to 72 px by Qt's
# smooth scaling, kept as a file so that no start decodes the large one and scales it; the
# UI tests check that it still matches.

cover() {  # name from to accent shape
  local name=$1 from=$2 to=$3 accent=$4 shape=$5
  convert -size 960x540 gradient:"${from}-${to}" -rotate 0 \
    -fill "${accent}" -draw "${shape}" \
    -fill 'rgba(255,255,255,0.18)' -draw "circle 760,120 860,120" \
    -fill 'rgba(255,255,255,0.10)' -draw "roundrectangle 80,360 420,470 24,24" \
    -blur 0x1.2 -quality 72 -strip "demos/${name}.jpg"
}
cover demo-01-cover '#0F766E' '#0F172A' 'rgba(204,251,241,0.55)' "circle 300,250 420,250"
cover demo-01-frame2 '#115E59' '#1E293B' 'rgba(204,251,241,0.45)' "circle 520,260 620,260"
cover demo-01-frame3 '#134E4A' '#0F172A' 'rgba(204,251,241,0.40)' "circle 680,300 760,300"
cover demo-02-cover '#0E7490' '#1E1B4B' 'rgba(207,250,254,0.55)' "roundrectangle 300,140 640,420 36,36"
cover demo-02-frame2 '#155E75' '#312E81' 'rgba(207,250,254,0.45)' "roundrectangle 380,170 600,400 30,30"
cover demo-02-frame3 '#164E63' '#1E1B4B' 'rgba(207,250,254,0.40)' "roundrectangle 440,200 580,380 24,24"
cover demo-03-cover '#0284C7' '#0F766E' 'rgba(255,255,255,0.40)' "polygon 480,110 700,430 260,430"
cover demo-03-frame2 '#0369A1' '#115E59' 'rgba(255,255,255,0.35)' "polygon 520,150 690,420 350,420"
cover demo-03-frame3 '#075985' '#134E4A' 'rgba(255,255,255,0.30)' "polygon 560,190 680,410 440,410"
