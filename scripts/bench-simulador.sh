#!/usr/bin/env bash
# Benchmark of the pump simulator: 64 fuelling nozzles with the windows showing on a headless
# X server (Xvfb), polled over UDP like a concentrator driver; prints the simulator's CPU share
# and its poll round trip against a bare UDP echo measured in the same run.
#   scripts/bench-simulador.sh [--segundos N] [--aquecimento N] [--monitor]
# Builds the linux preset; QEV_BUILD_DIR=<configured build folder> uses that one instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${QEV_BUILD_DIR:-}" ]; then
  build="$QEV_BUILD_DIR"
  cmake --build "$build" --target simulator_bench >/dev/null
else
  scripts/deps.sh
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target simulator_bench >/dev/null
  build=build/linux
fi

# A display of our own: Xvfb picks a free number and writes it to the pipe.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xpid=$!
trap 'kill "$xpid" 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 20 display <"$fifo"

DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$build/bin/simulator_bench" "$@"
