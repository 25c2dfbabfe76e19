#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the pump simulator in its own folder
# ($HOME/.local/share/qev/simulador).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"

# The simulator answers an installed concentrator driver of major version 3: where none is
# installed, the build's stand-in takes its place.
scripts/install-driver.sh "${QEV_DRIVE_C:-$HOME/.local/share/qev/drive_c}" \
  build/linux/testdata/QevMaster_3000.dll

# The program keeps its pump data file and saves the monitor list in its current folder: it
# runs in a folder of its own, not in the checkout.
pasta="$HOME/.local/share/qev/simulador"
mkdir -p "$pasta"
programa="$PWD/build/linux/bin/SimuladorBombasQev"
cd "$pasta"
echo "Pump data and saved monitor files: $pasta"
exec "$programa" "$@"
