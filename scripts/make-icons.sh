#!/usr/bin/env bash
# Draws the program's PNG icons from its SVG (app/desktop/icons/org.uptally.Uptally.svg) at the
# sizes the desktop asks for, into app/desktop/icons/NxN.png. Run it after changing the SVG and
# commit the PNGs: the build uses them as they are. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../app/desktop/icons"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing; run: sudo apt-get install -y librsvg2-bin" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio org.uptally.Uptally.svg -o "${size}x${size}.png"
done
echo "wrote app/desktop/icons/{16,22,24,32,48,64,128,256}x*.png"
