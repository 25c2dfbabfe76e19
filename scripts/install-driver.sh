#!/usr/bin/env bash
# Installs the build's stand-in concentrator driver where no driver file is installed:
#   scripts/install-driver.sh <drive folder> <stand-in file>
# The simulator looks for C:\Windows\System32\QevMaster.dll, then for
# C:\Windows\SysWOW64\QevMaster.dll, each name in any case. A file in either place, of
# whatever version, is kept as it is; only where neither holds one does the stand-in go in.
set -euo pipefail
# Names compared byte by byte, as the drive mapping compares them.
export LC_ALL=C

drive="$1"
stand_in="$2"

# The entry of folder $1 named $2 in any case: the exact name, else the smallest of those
# that differ only in case, as the drive mapping chooses; $2 itself when there is none.
in_any_case() {
  local dir="$1" name="$2" entry found=""
  if [ -e "$dir/$name" ] || [ -L "$dir/$name" ]; then
    echo "$name"
    return
  fi
  for entry in "$dir"/*; do
    entry="${entry##*/}"
    if [ "${entry,,}" = "${name,,}" ] && { [ -z "$found" ] || [[ "$entry" < "$found" ]]; }; then
      found="$entry"
    fi
  done
  echo "${found:-$name}"
}

windows="$drive/$(in_any_case "$drive" Windows)"
# Where the simulator finds the driver file of folder $1.
driver_in() {
  local dir
  dir="$windows/$(in_any_case "$windows" "$1")"
  echo "$dir/$(in_any_case "$dir" QevMaster.dll)"
}
system32="$(driver_in System32)"
for file in "$system32" "$(driver_in SysWOW64)"; do
  if [ -e "$file" ] || [ -L "$file" ]; then exit 0; fi
done
mkdir -p "$(dirname "$system32")"
cp "$stand_in" "$system32"
echo "Installed the version-3 stand-in as $system32"
