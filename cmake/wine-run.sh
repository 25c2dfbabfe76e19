#!/usr/bin/env bash
# Runs a cross-built program under Wine: wine-run.sh PREFIX win32|win64 [PROGRAM [ARGS...]]
# The prefix lives under the build folder; the first caller creates it. Without a program, it
# only makes the prefix and starts its server.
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
# The Wine server and Wine's own services (services.exe and the ones it starts) outlive the
# program that started them and keep its standard output open, so ctest, which reads until the
# pipe closes, would time that test with every later one. They are started here instead, with
# no output, and kept for a minute after the last program so that one set serves a whole run.
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$loader" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    # No display here: windows work on Wine's null graphics driver.
    "$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
      </dev/null >/dev/null 2>&1 9>&- || true
    wineserver -w || true
  fi
  # Exit status 0: no server was running for this prefix, this call started it.
  if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    "$loader" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$prefix.lock"
if [ "$#" -eq 0 ]; then exit 0; fi
exec "$loader" "$@"
