#!/usr/bin/env bash
# Renders the PNG icons from korvex7.svg (needs rsvg-convert, Debian package librsvg2-bin).
# The PNGs are kept in the repository, so building and packaging do not need the renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 256; do
    rsvg-convert --width "$size" --height "$size" korvex7.svg --output "korvex7-$size.png"
done
