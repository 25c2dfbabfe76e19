#!/usr/bin/env bash
# Runs a program in a network namespace of its own, with only the loopback interface up:
# netns-run.sh PROGRAM [ARGS...]
# Test programs that bind a fixed UDP port (the reset server's, the simulator peer's) then run
# side by side, each on its own 127.0.0.1. The build calls it once at configure time with `true`:
# where the kernel refuses an unprivileged namespace, those programs hold a lock instead.
set -eu
exec unshare --user --map-root-user --net -- \
  sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
