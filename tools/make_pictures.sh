#!/usr/bin/env bash
# Regenerates the pictures in resources/pictures/ with ImageMagick 6 (`convert`).
# Not part of the build: run it by hand after changing a picture and commit the
# results. Every picture must keep its pixel size, since the window descriptions
# fit, stretch or crop it into boxes laid out for exactly that size.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/resources/pictures"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
mkdir -p "$out"

cyan='#02C4FC'
light_cyan='#64E0FB'

# Leave out the time chunks and other metadata so that a rerun gives the same bytes.
png_opts=(-strip -define png:exclude-chunks=date,time,tIME)
jpeg_opts=(-strip -quality 80 -sampling-factor 4:2:0)

# logo <file> <disc colour> <letter colour> <disc centre x,y> <radius>: a "Z" on a
# disc, 122 x 121.
logo() {
  local cx=${4%,*} cy=${4#*,}
  convert -size 122x121 xc:none \
    -fill "$2" -draw "circle $cx,$cy $cx,$((cy - $5))" \
    -font "$font" -pointsize 76 -fill "$3" -stroke "$3" -strokewidth 3 \
    -gravity northwest -annotate "+$((cx - 24))+$((cy - 50))" 'Z' \
    "${png_opts[@]}" "PNG32:$out/$1"
}
# On white the logo is shown unscaled in a 115 x 115 box, so its disc keeps inside
# that corner. On the cyan title strips it is stretched, and a white disc stands out.
logo logo.png "$cyan" white 57,57 54
logo logo_title.png white "$cyan" 61,60 58

# The three link icons are white line drawings on transparency; each link paints its
# own background colour behind them.
convert -size 555x550 xc:none -fill white \
  -draw 'circle 277,170 277,60' \
  -draw 'roundrectangle 97,320 457,520 150,150' \
  -fill none -stroke none \
  "${png_opts[@]}" "PNG32:$out/icon_user_link.png"

convert -size 545x543 xc:none \
  -fill none -stroke white -strokewidth 34 \
  -draw 'roundrectangle 52,117 492,425 40,40' \
  -fill white -stroke none \
  -draw 'rectangle 52,185 492,245' \
  -draw 'roundrectangle 110,320 260,360 14,14' \
  -draw 'roundrectangle 300,320 380,360 14,14' \
  "${png_opts[@]}" "PNG32:$out/icon_card_link.png"

convert -size 536x541 xc:none \
  -fill none -stroke white -strokewidth 30 \
  -draw 'roundrectangle 48,72 488,468 30,30' \
  -fill white -stroke none \
  -draw 'rectangle 48,72 488,160' \
  -draw 'rectangle 110,230 160,270' -draw 'rectangle 190,230 420,270' \
  -draw 'rectangle 110,310 160,350' -draw 'rectangle 190,310 380,350' \
  -draw 'rectangle 110,390 160,410' -draw 'rectangle 190,390 400,410' \
  "${png_opts[@]}" "PNG32:$out/icon_process_link.png"

# Login window: the banner shown unscaled on white, the art down its left side and
# the two field icons.
convert -size 400x135 xc:white \
  -fill "$light_cyan" -draw 'roundrectangle 8,14 392,121 24,24' \
  -font "$font" -pointsize 52 -fill white -gravity center -annotate +0-10 'Zorvo DivoZar' \
  -pointsize 18 -annotate +0+36 'D i v o Z a r   V1.1' \
  -colors 64 "${png_opts[@]}" "PNG8:$out/login_banner.png"

convert -size 510x720 gradient:"$light_cyan"-'#E8FEFD' \
  -fill '#FFFFFF40' -draw 'circle 400,140 400,60' -draw 'circle 120,560 120,420' \
  -fill '#02C4FC30' -draw 'circle 300,420 300,330' \
  -font "$font" -pointsize 64 -fill white -gravity north -annotate +0+300 'Zorvo' \
  "${jpeg_opts[@]}" "$out/login_art.jpg"

convert -size 256x256 xc:none -fill "$light_cyan" \
  -draw 'circle 128,80 128,30' \
  -draw 'roundrectangle 40,146 216,236 70,70' \
  "${png_opts[@]}" "PNG32:$out/login_user_icon.png"

convert -size 256x256 xc:none \
  -fill none -stroke "$light_cyan" -strokewidth 22 \
  -draw 'roundrectangle 78,28 178,150 50,50' \
  -fill "$light_cyan" -stroke none \
  -draw 'roundrectangle 40,110 216,236 20,20' \
  -fill white -draw 'circle 128,160 128,140' -draw 'rectangle 121,160 135,200' \
  "${png_opts[@]}" "PNG32:$out/login_lock_icon.png"

# Login result boxes: a red cross and a green tick.
convert -size 541x545 xc:none -fill '#FF5353' -draw 'circle 270,272 270,22' \
  -stroke white -strokewidth 56 \
  -draw 'stroke-linecap round line 170,172 370,372' \
  -draw 'stroke-linecap round line 370,172 170,372' \
  "${png_opts[@]}" "PNG32:$out/login_failed.png"

convert -size 500x500 xc:white -fill '#2ECC55' -draw 'circle 250,250 250,20' \
  -fill none -stroke white -strokewidth 52 \
  -draw 'stroke-linecap round stroke-linejoin round polyline 140,258 218,336 362,180' \
  "${jpeg_opts[@]}" "$out/login_succeeded.jpg"

# Close confirmation: a calm landscape, a sky over hills and water.
convert -size 1024x598 gradient:'#7FD8FF'-'#E6F8FF' \
  -fill '#FFF2B0' -draw 'circle 780,150 780,90' \
  -fill '#7BC8A4' -draw 'ellipse 250,520 420,190 180,360' \
  -fill '#4FAE86' -draw 'ellipse 760,560 480,220 180,360' \
  -fill '#3C8F6E' -draw 'ellipse 480,600 560,150 180,360' \
  -fill '#6FC3E8' -draw 'rectangle 0,520 1023,597' \
  -fill '#A8E2F7' -draw 'rectangle 0,540 1023,546' -draw 'rectangle 0,566 1023,570' \
  "${jpeg_opts[@]}" "$out/close_landscape.jpg"

identify -format '%f %wx%h %b\n' "$out"/*
