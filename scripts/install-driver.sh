#!/usr/bin/env bash
# Installs the build's stand-in concentrator driver where no driver file is installed:
#   scripts/install-driver.sh <drive folder> <stand-in file>
# The simulator answers an installed concentrator driver of major version 3. Where none is
# installed, the stand-in of version 3.0.0.0 takes its place.
set -euo pipefail

drive="$1"
stand_in="$2"

if ! find "$drive/Windows/System32" "$drive/Windows/SysWOW64" -maxdepth 1 -iname qevmaster.dll \
    2>/dev/null | grep -q .; then
  mkdir -p "$drive/Windows/System32"
  cp "$stand_in" "$drive/Windows/System32/QevMaster.dll"
  echo "Installed the version-3 stand-in as $drive/Windows/System32/QevMaster.dll"
fi
