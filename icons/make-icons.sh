#!/bin/sh
# Regenerates every raster icon from mark.svg and tray-mark.svg (needs rsvg-convert and ImageMagick).
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# PNGs without time stamps, so a rerun changes nothing.
png() {
  out=$1
  shift
  convert "$@" -strip -define png:exclude-chunks=date,time,tIME "$out"
}

# The page's brand mark at its drawn size.
rsvg-convert mark.svg -o "$work/mark.png"
png PNG32:mark.png "$work/mark.png"

# Application tile: the mark on a white rounded square, drawn large and scaled down.
rsvg-convert -h 820 mark.svg -o "$work/mark-820.png"
convert -size 1024x1024 xc:none -fill white -draw "roundrectangle 0,0 1023,1023 224,224" \
  "$work/mark-820.png" -gravity center -composite "$work/tile.png"
for size in 32 128 256; do
  name=${size}x${size}.png
  [ "$size" = 256 ] && name=128x128@2x.png
  png PNG32:"$name" "$work/tile.png" -filter Lanczos -resize ${size}x${size}
done
convert "$work/tile.png" -filter Lanczos -resize 32x32 -depth 8 RGBA:window-icon-32.rgba

# Menu-bar template: black with varying opacity on a transparent ground, 44 x 44.
rsvg-convert -h 640 tray-mark.svg -o "$work/tray-640.png"
convert -size 704x704 xc:none "$work/tray-640.png" -gravity center -composite \
  -filter Lanczos -resize 44x44 "$work/tray.png"
png PNG32:tray-icon-44.png "$work/tray.png"
convert "$work/tray.png" -depth 8 RGBA:tray-icon-44.rgba

for check in window-icon-32.rgba:4096 tray-icon-44.rgba:7744; do
  file=${check%%:*}
  want=${check##*:}
  got=$(wc -c <"$file")
  [ "$got" -eq "$want" ] || { echo "$file: $got bytes, expected $want" >&2; exit 1; }
done
