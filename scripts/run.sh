#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the pump simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"

if [ -x build/linux/bin/SimuladorBombasQev ]; then
  exec build/linux/bin/SimuladorBombasQev "$@"
fi
echo "Built the drivers in build/linux/lib; the pump simulator is not part of this build yet."
