#!/usr/bin/env bash
# Runs a cross-built program under Wine alone: on a network, a Wine server and a prefix state
# of its own, so that programs that bind a fixed UDP port or write on drive C: run side by side.
#   wine-own-run.sh PREFIX win32|win64 LAYER [--setup] PROGRAM [ARGS...]
# The program sees PREFIX (shared, made by wine-run.sh) with the folder LAYER on top; what it
# writes goes to a scratch folder dropped when it ends. With --setup, LAYER is made anew from
# what the program writes (a fixture that sets the registry for a later program, say).
#   wine-own-run.sh --probe DIR: fails where the kernel (or the file system of DIR) allows
#   no such namespace.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
if [ "$1" = --probe ]; then
  mkdir -p "$2"
  probe="$(mktemp -d "$2/probe.XXXXXX")"
  trap 'rm -rf "$probe"' EXIT
  mkdir "$probe/lower" "$probe/upper" "$probe/work" "$probe/top"
  unshare --user --map-root-user --net --mount --pid --fork --mount-proc -- sh -c \
    'ip link set lo up && mount -t overlay overlay \
       -o "lowerdir=$1/lower,upperdir=$1/upper,workdir=$1/work" "$1/top"' sh "$probe"
  exit
fi
prefix="$1"; arch="$2"; layer="$3"

if [ -z "${QEV_WINE_OWN_INSIDE:-}" ]; then
  # The shared prefix first (wine-run.sh makes it under its lock), then the namespace.
  "$here/wine-run.sh" "$prefix" "$arch"
  mkdir -p "$layer"
  # A process namespace too: Wine's services end with it.
  QEV_WINE_OWN_INSIDE=1 exec unshare --user --map-root-user --net --mount --pid --fork \
    --mount-proc -- "$0" "$@"
fi
shift 3
setup=0
if [ "$1" = --setup ]; then setup=1; shift; fi

ip link set lo up
scratch="$(mktemp -d "$layer.run.XXXXXX")"
server_dir="/tmp/.wine-$(id -u)"
# This script is the first process of the namespace: what is left of Wine ends with it.
trap 'set +e; kill -KILL -1 2>/dev/null; umount -l "$server_dir" "$prefix.lock" "$prefix" 2>/dev/null
      rm -rf "$scratch"' EXIT
mkdir "$scratch/upper" "$scratch/work" "$scratch/server"
if [ "$setup" = 1 ]; then
  rm -rf "$layer"
  mkdir "$layer"
  mount -t overlay overlay -o "lowerdir=$prefix,upperdir=$layer,workdir=$scratch/work" "$prefix"
else
  mount -t overlay overlay \
    -o "lowerdir=$layer:$prefix,upperdir=$scratch/upper,workdir=$scratch/work" "$prefix"
fi
# Wine finds the server of a prefix through /tmp/.wine-UID: an empty one starts our own. The
# lock of wine-run.sh becomes ours too, so that our server's start waits for no other.
mkdir -p "$server_dir"
mount --bind "$scratch/server" "$server_dir"
touch "$scratch/lock"
mount --bind "$scratch/lock" "$prefix.lock"
rc=0
"$here/wine-run.sh" "$prefix" "$arch" "$@" || rc=$?
# Our server writes the registry out as it ends (into LAYER with --setup).
WINEPREFIX="$prefix" wineserver -k15 2>/dev/null || true
WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
exit "$rc"
