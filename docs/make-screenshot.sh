#!/usr/bin/env bash
# Renders docs/screenshot.png offscreen: the window with the synthetic pass tests/data/ui_demo_pass.kss loaded.
# Needs a build in build/ (scripts/run or scripts/test make one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$root/build" -j2 --target korvex7 korvex7_demo_recording
"$root/build/tests/ui/korvex7_demo_recording" "$root/tests/data/ui_demo_pass.kss"
QT_QPA_PLATFORM=offscreen "$root/build/ui/korvex7" --grab-window "$root/docs/screenshot.png" \
    "$root/tests/data/ui_demo_pass.kss"
