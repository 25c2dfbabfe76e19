#!/usr/bin/env bash
# Runs a cross-built program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix lives under the build folder; the first caller creates it.
set -eu
prefix="$1"; shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      WINEARCH=win32 wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
