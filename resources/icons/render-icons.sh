#!/bin/sh
# Renders the committed PNGs from the SVG sources; run after editing an SVG.
set -eu
cd "$(dirname "$0")"
cp src/SMIcon.svg SMIcon.svg
for name in SMIcon SMIcon-disabled VMRunning VMShut VMPaused VMSaved VMAborted VMInaccessible VMUnknown; do
    rsvg-convert --zoom=1 -o "$name.png" "src/$name.svg"
    rsvg-convert --zoom=2 -o "$name@2x.png" "src/$name.svg"
done
for size in 16 22 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" -o "hicolor/${size}x${size}/ostrel.png" SMIcon.svg
done
