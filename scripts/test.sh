#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds every target and runs every test:
# linux, linux-asan, linux-tsan natively, win32 and win64 under Wine, the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

# QEV_TEST_LOCK: a lock file that each ctest run holds, so that runs from several work trees
# on one machine do not share the fixed UDP ports at once.
lock=()
if [ -n "${QEV_TEST_LOCK:-}" ]; then lock=(flock "$QEV_TEST_LOCK"); fi

status=0
echo "== format"
if ! scripts/check-format.sh; then status=1; fi

jobs="$(nproc)"
# fuzz: the libFuzzer targets, built with clang and run for a bounded time each.
presets=(linux linux-asan linux-tsan win32 win64 fuzz)
fuzz_seconds="${QEV_FUZZ_SECONDS:-20}"
if [ "$#" -gt 0 ]; then presets=("$@"); fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# The win32 tests run under 32-bit Wine, which needs a kernel that runs 32-bit x86 code. Some
# virtual machines cannot (even a static 32-bit program fails there with "Exec format error",
# exit 126): only then does win32 fall back to its native checks (export names, ordinals and
# stack sizes) on the DLLs; the code is still tested as win64 under 64-bit Wine. Any other failure of 32-bit Wine is an install fault and fails the run.
win32_runs=1
for preset in "${presets[@]}"; do
  [ "$preset" = win32 ] || continue
  wine32_out="$(/usr/lib/wine/wine --version 2>&1)" && wine32_rc=0 || wine32_rc=$?
  if [ "$wine32_rc" -eq 126 ] && [ -x /usr/lib/wine/wine ]; then
    win32_runs=0
  elif [ "$wine32_rc" -ne 0 ]; then
    echo "win32: 32-bit Wine does not start (exit $wine32_rc): $wine32_out" >&2
    win32_runs=0
    status=1
  fi
done

for preset in "${presets[@]}"; do
  echo "== build $preset"
  started=$SECONDS
  cmake --preset "$preset" >/dev/null
  if [ "$preset" = win32 ] && [ "$win32_runs" = 0 ]; then
    # Only what the native checks read: test programs that cannot run would cost minutes.
    cmake --build --preset "$preset" -j "$jobs" --target QevMaster Vormic VormicSim fake_ftd2xx
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
  echo "== built $preset in $((SECONDS - started)) s"
done

for preset in "${presets[@]}"; do
  echo "== test $preset"
  started=$SECONDS
  if [ "$preset" = fuzz ]; then
    fuzz_passed=0
    fuzz_failed=0
    for fuzzer in build/fuzz/bin/*_fuzzer; do
      corpus="build/fuzz/corpus/$(basename "$fuzzer")"
      mkdir -p "$corpus"
      echo "-- $(basename "$fuzzer") for ${fuzz_seconds}s"
      if ! "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" \
          >"build/fuzz/$(basename "$fuzzer").log" 2>&1; then
        tail -n 40 "build/fuzz/$(basename "$fuzzer").log"
        status=1
        fuzz_failed=$((fuzz_failed + 1))
      else
        fuzz_passed=$((fuzz_passed + 1))
      fi
    done
    echo "fuzz: ${fuzz_passed} passed, ${fuzz_failed} failed"
    echo "== tested $preset in $((SECONDS - started)) s"
    continue
  fi
  runner=()
  # ThreadSanitizer needs the address layout it expects; a high-entropy ASLR breaks it.
  if [ "$preset" = linux-tsan ] && command -v setarch >/dev/null; then
    runner=(setarch "$(uname -m)" -R)
  fi
  filter=()
  if [ "$preset" = win32 ] && [ "$win32_runs" = 0 ]; then
    echo "win32: this kernel cannot run 32-bit x86 programs ($wine32_out);" \
      "running the native checks only"
    filter=(-L native)
  fi
  if ! "${lock[@]}" "${runner[@]}" ctest --preset "$preset" -j "$jobs" "${filter[@]}"; then
    status=1
  fi
  echo "== tested $preset in $((SECONDS - started)) s"
done
echo "== all done in $SECONDS s"
exit "$status"
