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
# The library stories and the Wine programs wait on real time (poll cycles, answer deadlines)
# and leave the cores idle: twice as many run at once as there are cores. QEV_TEST_JOBS sets another number.
test_jobs="${QEV_TEST_JOBS:-$((2 * jobs))}"
# fuzz: the libFuzzer targets, built with clang and run for a bounded time each.
# The order lets the long test runs (win64 under Wine, the sanitizers) overlap a long build.
presets=(linux linux-asan win64 linux-tsan win32 fuzz)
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

# Runs the tests of one preset; prints what they print and fails when one of them fails.
test_preset() {
  local preset="$1" started=$SECONDS rc=0
  echo "== test $preset"
  rm -f "build/$preset/failed-tests.txt"
  if [ "$preset" = fuzz ]; then
    # Each fuzzer is one process on one core: as many run at once as there are cores, each
    # for the whole bounded time; the logs of the failed ones are printed in order.
    local fuzzers=(build/fuzz/bin/*_fuzzer) fuzz_passed=0 fuzz_failed=0 first i fuzzer corpus
    for ((first = 0; first < ${#fuzzers[@]}; first += jobs)); do
      local batch=("${fuzzers[@]:first:jobs}") pids=()
      for fuzzer in "${batch[@]}"; do
        corpus="build/fuzz/corpus/$(basename "$fuzzer")"
        mkdir -p "$corpus"
        echo "-- $(basename "$fuzzer") for ${fuzz_seconds}s"
        "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" \
          >"build/fuzz/$(basename "$fuzzer").log" 2>&1 &
        pids+=("$!")
      done
      for i in "${!batch[@]}"; do
        if wait "${pids[$i]}"; then
          fuzz_passed=$((fuzz_passed + 1))
        else
          echo "-- $(basename "${batch[$i]}") failed:"
          basename "${batch[$i]}" >>"build/$preset/failed-tests.txt"
          tail -n 40 "build/fuzz/$(basename "${batch[$i]}").log"
          rc=1
          fuzz_failed=$((fuzz_failed + 1))
        fi
      done
    done
    echo "fuzz: ${fuzz_passed} passed, ${fuzz_failed} failed"
    echo "== tested $preset in $((SECONDS - started)) s"
    return "$rc"
  fi
  local runner=()
  # ThreadSanitizer needs the address layout it expects; a high-entropy ASLR breaks it.
  if [ "$preset" = linux-tsan ] && command -v setarch >/dev/null; then
    runner=(setarch "$(uname -m)" -R)
  fi
  local filter=()
  if [ "$preset" = win32 ] && [ "$win32_runs" = 0 ]; then
    echo "win32: this kernel cannot run 32-bit x86 programs ($wine32_out);" \
      "running the native checks only"
    filter=(-L native)
  fi
  local failed_log="build/$preset/Testing/Temporary/LastTestsFailed.log"
  rm -f "$failed_log"
  if ! "${lock[@]}" "${runner[@]}" ctest --preset "$preset" -j "$test_jobs" "${filter[@]}" \
    | tee "build/$preset/ctest.log"; then
    rc=1
    # Kept for the summary at the end: CI shows only the tail of a run's output.
    {
      cat "$failed_log" 2>/dev/null || true
      grep -E -A6 ': Failure$|^SUMMARY: |\*\*\*(Timeout|Exception)' \
        "build/$preset/ctest.log" | head -n 80 || true
    } >"build/$preset/failed-tests.txt"
  fi
  echo "== tested $preset in $((SECONDS - started)) s"
  return "$rc"
}

# The tests of one preset run while the next preset builds: the cores' tests take seconds and
# the stories mostly wait on real time, leaving the cores to the compiler, which runs at a lower priority meanwhile so that they still
# get the processor when they wake. Their output is kept in build/<preset>/test-output.log and
# printed whole once the build is done. The fuzzers use the cores fully: they run alone.
background=""
background_pid=""
# The background tests form a process group of their own: an interrupted run ends them too.
stop_background() {
  if [ -n "$background" ]; then kill -INT -- "-$background_pid" 2>/dev/null || true; fi
}
trap 'stop_background; exit 130' INT
trap 'stop_background; exit 143' TERM
finish_background() {
  [ -n "$background" ] || return 0
  if ! wait "$background_pid"; then status=1; fi
  cat "build/$background/test-output.log"
  background=""
}
last="${presets[${#presets[@]} - 1]}"
for preset in "${presets[@]}"; do
  echo "== build $preset"
  started=$SECONDS
  priority=()
  if [ -n "$background" ]; then priority=(nice -n 10); fi
  built=0
  if cmake --preset "$preset" >/dev/null; then
    if [ "$preset" = win32 ] && [ "$win32_runs" = 0 ]; then
      # Only what the native checks read: test programs that cannot run would cost minutes.
      "${priority[@]}" cmake --build --preset "$preset" -j "$jobs" \
        --target QevMaster Vormic VormicSim fake_ftd2xx && built=1
    else
      "${priority[@]}" cmake --build --preset "$preset" -j "$jobs" && built=1
    fi
  fi
  if [ "$built" = 0 ]; then
    echo "== build of $preset failed" >&2
    finish_background
    exit 1
  fi
  echo "== built $preset in $((SECONDS - started)) s"
  finish_background
  if [ "$preset" = fuzz ] || [ "$preset" = "$last" ]; then
    if ! test_preset "$preset"; then status=1; fi
  else
    set -m
    test_preset "$preset" </dev/null >"build/$preset/test-output.log" 2>&1 &
    background_pid=$!
    set +m
    background="$preset"
  fi
done
finish_background
for preset in "${presets[@]}"; do
  if [ -s "build/$preset/failed-tests.txt" ]; then
    echo "== failed in $preset:"
    cat "build/$preset/failed-tests.txt"
  fi
done
echo "== all done in $SECONDS s"
exit "$status"
