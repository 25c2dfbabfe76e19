#!/usr/bin/env bash
# Runs a cross-built program under Wine: wine-run.sh PREFIX win32|win64 PROGRAM [ARGS...]
# The prefix lives under the build folder; the first caller creates it.
set -eu
prefix="$1"; arch="$2"; shift 2
export WINEPREFIX="$prefix"
export WINEARCH="$arch"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$arch" = win64 ]; then
  loader=/usr/lib/wine/wine64
  export WINELOADER="$loader"
else
  loader=/usr/lib/wine/wine
fi
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      "$loader" wineboot -i >/dev/null 2>&1 || true
      # No display here: windows work on Wine's null graphics driver.
      "$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
      wineserver -w || true
    fi
  ) 9>"$prefix.lock"
fi
exec "$loader" "$@"
