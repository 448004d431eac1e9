#!/usr/bin/env bash
# Renders the application icon dist/icons/wardix.svg into the PNG sizes the
# desktop's icon theme wants (dist/icons/wardix-<size>.png) and into the icon
# file wardix.exe carries on Windows (dist/icons/wardix.ico). Run it after
# changing the SVG and commit what it made, so that building needs no renderer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-missing.sh" librsvg2-bin icoutils
for size in 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" "$root/dist/icons/wardix.svg" -o "$root/dist/icons/wardix-$size.png"
done

# The sizes Windows shows: lists, the desktop, large icon views.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 256; do
    rsvg-convert --width "$size" --height "$size" "$root/dist/icons/wardix.svg" -o "$work/$size.png"
done
icotool --create --output "$root/dist/icons/wardix.ico" "$work"/{16,24,32,48}.png --raw="$work/256.png"
