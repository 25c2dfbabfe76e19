#!/usr/bin/env bash
# Renders the pump simulator's main window and the window of a slave with 16 pumps, its fields
# holding wide values, to PNG files on Qt's offscreen platform (no display needed).
#   scripts/screenshots.sh [output folder]      default: build/screenshots
# Builds the linux preset; QEV_BUILD_DIR=<configured build folder> uses that one instead.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-build/screenshots}"
mkdir -p "$out"

if [ -n "${QEV_BUILD_DIR:-}" ]; then
  build="$QEV_BUILD_DIR"
  cmake --build "$build" --target simulator_screenshots >/dev/null
else
  scripts/deps.sh
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target simulator_screenshots >/dev/null
  build=build/linux
fi

QT_QPA_PLATFORM=offscreen "$build/bin/simulator_screenshots" "$out"
