#!/usr/bin/env bash
# The install step of scripts/run.sh on temporary drive folders: a driver file that is there,
# in either folder and with its names in any case, is kept byte for byte and nothing is added;
# the stand-in goes in only where neither folder holds one.
#   install-driver-test.sh <folder of the test DLLs>
set -euo pipefail
export LC_ALL=C

install="$(cd "$(dirname "$0")/.." && pwd)/install-driver.sh"
other="$1/QevMaster_1405.dll"
stand_in="$1/QevMaster_3000.dll"
if [ ! -s "$other" ] || [ ! -s "$stand_in" ] || cmp -s "$other" "$stand_in"; then
  echo "needs two different test DLLs: $other and $stand_in" >&2
  exit 1
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failed=0

# Every file and folder below the drive that the given files make.
tree_of() {
  local p
  for p in "$@"; do
    while [ "$p" != . ]; do
      echo "./$p"
      p="$(dirname "$p")"
    done
  done | sort -u
}

# check <case> <path>=<file> ... -- <path>=<file> ...: the drive holds the files before the
# --, the step runs, and then the drive holds exactly the files after it, byte for byte.
check() {
  local name="$1" drive="$tmp/$1" before=1 spec out ok=1
  local -a paths=() files=()
  shift
  # The drive folder itself is made by the files, or else by the step.
  for spec in "$@"; do
    if [ "$spec" = -- ]; then
      before=0
    elif [ "$before" = 1 ]; then
      mkdir -p "$drive/$(dirname "${spec%%=*}")"
      cp "${spec#*=}" "$drive/${spec%%=*}"
    else
      paths+=("${spec%%=*}")
      files+=("${spec#*=}")
    fi
  done
  if ! out="$("$install" "$drive" "$stand_in" 2>&1)"; then
    echo "FAILED $name: the step ended in error: $out"
    failed=1
    return
  fi
  local want got
  want="$(tree_of "${paths[@]}")"
  got="$(cd "$drive" && find . -mindepth 1 | sort)"
  if [ "$got" != "$want" ]; then
    printf 'FAILED %s: the drive holds\n%s\ninstead of\n%s\n' "$name" "$got" "$want"
    failed=1
    return
  fi
  local i
  for i in "${!paths[@]}"; do
    if ! cmp -s "$drive/${paths[$i]}" "${files[$i]}"; then
      echo "FAILED $name: ${paths[$i]} is not ${files[$i]}"
      ok=0
      failed=1
    fi
  done
  if [ "$ok" = 1 ]; then echo "ok $name"; fi
}

check system32-only Windows/System32/QevMaster.dll="$other" \
  -- Windows/System32/QevMaster.dll="$other"
check syswow64-only Windows/SysWOW64/QevMaster.dll="$other" \
  -- Windows/SysWOW64/QevMaster.dll="$other"
check names-in-another-case windows/system32/QEVMASTER.DLL="$other" \
  -- windows/system32/QEVMASTER.DLL="$other"
check none -- Windows/System32/QevMaster.dll="$stand_in"
# Into the folders that are there, whatever the case of their names.
check none-in-lower-case-folders windows/system32/readme.txt="$other" \
  -- windows/system32/readme.txt="$other" windows/system32/QevMaster.dll="$stand_in"
exit "$failed"
