#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test:
# linux, linux-asan, linux-tsan natively and win32 under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs="$(nproc)"
# fuzz: the libFuzzer targets, built with clang and run for a bounded time each.
presets=(linux linux-asan linux-tsan win32 win64 fuzz)
fuzz_seconds="${QEV_FUZZ_SECONDS:-20}"
if [ "$#" -gt 0 ]; then presets=("$@"); fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# A kernel without 32-bit support cannot start 32-bit Wine: the win32 build then makes the
# DLLs and runs their native checks (exports), and its code is tested as win64 under 64-bit Wine.
win32_runs=1
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then win32_runs=0; fi

for preset in "${presets[@]}"; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  if [ "$preset" = win32 ] && [ "$win32_runs" = 0 ]; then
    cmake --build --preset "$preset" -j "$jobs" --target QevMaster fake_ftd2xx
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
done

status=0
for preset in "${presets[@]}"; do
  echo "== test $preset"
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
    continue
  fi
  runner=()
  # ThreadSanitizer needs the address layout it expects; a high-entropy ASLR breaks it.
  if [ "$preset" = linux-tsan ] && command -v setarch >/dev/null; then
    runner=(setarch "$(uname -m)" -R)
  fi
  filter=()
  if [ "$preset" = win32 ] && [ "$win32_runs" = 0 ]; then
    echo "win32: this machine cannot run 32-bit programs; running the native checks only"
    filter=(-L native)
  fi
  if ! "${runner[@]}" ctest --preset "$preset" -j "$jobs" "${filter[@]}"; then
    status=1
  fi
done
exit "$status"
