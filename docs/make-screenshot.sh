#!/usr/bin/env bash
# Renders docs/screenshot.png offscreen: the window with the synthetic pass tests/data/ui_demo_pass.kss loaded.
# Needs a build in build/ (scripts/run or scripts/test make one). The pass is copied to a neutral folder first,
# so the status line shows an example path rather than where this checkout happens to lie.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$root/build" -j2 --target korvex7
demo=/tmp/korvex7-demo
rm -rf "$demo"
mkdir -p "$demo"
cp "$root/tests/data/ui_demo_pass.kss" "$demo/pass1.kss"
(cd "$demo" && QT_QPA_PLATFORM=offscreen "$root/build/ui/korvex7" --grab-window "$root/docs/screenshot.png" pass1.kss)
rm -rf "$demo"
