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
# The library stories wait on real time (poll cycles, answer deadlines) and leave the cores
# idle: twice as many run at once as there are cores. Under Wine as many as there are cores:
# more only add to the work of the Wine servers, and the run takes longer. QEV_TEST_JOBS sets
# another number for both.
test_jobs="${QEV_TEST_JOBS:-$((2 * jobs))}"
wine_test_jobs="${QEV_TEST_JOBS:-$jobs}"
# fuzz: the libFuzzer targets, built with clang and run for a bounded time each.
# The order lets the long test runs (win64 under Wine, the sanitizers) overlap the builds of
# the presets after them; the linux tests, the shortest full run, overlap the fuzzers.
presets=(win64 linux-asan linux-tsan win32 linux fuzz)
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
  local filter=() ctest_jobs="$test_jobs"
  if [ "$preset" = win32 ] || [ "$preset" = win64 ]; then ctest_jobs="$wine_test_jobs"; fi
  if [ "$preset" = win32 ] && [ "$win32_runs" = 0 ]; then
    echo "win32: this kernel cannot run 32-bit x86 programs ($wine32_out);" \
      "running the native checks only"
    filter=(-L native)
  fi
  local failed_log="build/$preset/Testing/Temporary/LastTestsFailed.log"
  rm -f "$failed_log"
  if ! "${lock[@]}" "${runner[@]}" ctest --preset "$preset" -j "$ctest_jobs" "${filter[@]}" \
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

# The tests run in the background while the next presets build: a tester takes the built
# presets from a queue, one after the other in the order built, so that no build waits for a
# test run. The builds run at a lower priority, so that the tests, which mostly wait on real
# time, still get the processor when they wake. The fuzzers use the cores fully: they start
# once everything is built, beside the tester's last runs (no port or file of theirs is
# shared). The output of each preset's tests is kept in build/<preset>/test-output.log and
# printed once that run has ended.
mkdir -p build
queue_path="build/.test-queue"
rm -f "$queue_path"
mkfifo "$queue_path"
tester() {
  local preset rc
  while read -r preset; do
    rc=0
    test_preset "$preset" </dev/null >"build/$preset/test-output.log" 2>&1 || rc=$?
    echo "$rc" >"build/$preset/test-rc"
  done
}
for preset in "${presets[@]}"; do rm -f "build/$preset/test-rc"; done
# Each background job forms a process group of its own: an interrupted run ends them too.
set -m
tester <"$queue_path" &
tester_pid=$!
fuzz_pid=""
set +m
exec {queue}>"$queue_path"
rm -f "$queue_path"
stop_background() {
  kill -INT -- "-$tester_pid" 2>/dev/null || true
  if [ -n "$fuzz_pid" ]; then kill -INT -- "-$fuzz_pid" 2>/dev/null || true; fi
}
trap 'stop_background; exit 130' INT
trap 'stop_background; exit 143' TERM
# Prints the output of the test runs that have ended, in the order of the presets, once each.
printed=()
print_tested() {
  local preset
  for preset in "${presets[@]}"; do
    [ -f "build/$preset/test-rc" ] || continue
    [[ " ${printed[*]} " == *" $preset "* ]] && continue
    cat "build/$preset/test-output.log"
    printed+=("$preset")
    if [ "$(cat "build/$preset/test-rc")" != 0 ]; then status=1; fi
  done
}
# Ends the queue and waits for every test run; a preset whose run did not end fails.
finish_tests() {
  exec {queue}>&-
  wait "$tester_pid" || true
  if [ -n "$fuzz_pid" ]; then wait "$fuzz_pid" || true; fi
  print_tested
  local preset
  for preset in "${queued[@]}"; do
    if [ ! -f "build/$preset/test-rc" ]; then
      echo "== tests of $preset did not end" >&2
      status=1
    fi
  done
}
queued=()
for preset in "${presets[@]}"; do
  echo "== build $preset"
  started=$SECONDS
  built=0
  if nice -n 10 cmake --preset "$preset" >/dev/null; then
    if [ "$preset" = win32 ] && [ "$win32_runs" = 0 ]; then
      # Only what the native checks read: test programs that cannot run would cost minutes.
      nice -n 10 cmake --build --preset "$preset" -j "$jobs" \
        --target QevMaster Vormic VormicSim fake_ftd2xx && built=1
    else
      nice -n 10 cmake --build --preset "$preset" -j "$jobs" && built=1
    fi
  fi
  if [ "$built" = 0 ]; then
    echo "== build of $preset failed" >&2
    finish_tests
    exit 1
  fi
  echo "== built $preset in $((SECONDS - started)) s"
  queued+=("$preset")
  if [ "$preset" = fuzz ]; then
    set -m
    {
      exec {queue}>&-
      rc=0
      test_preset fuzz </dev/null >build/fuzz/test-output.log 2>&1 || rc=$?
      echo "$rc" >build/fuzz/test-rc
    } &
    fuzz_pid=$!
    set +m
  else
    echo "$preset" >&"$queue"
  fi
  print_tested
done
finish_tests
for preset in "${presets[@]}"; do
  if [ -s "build/$preset/failed-tests.txt" ]; then
    echo "== failed in $preset:"
    cat "build/$preset/failed-tests.txt"
  fi
done
echo "== all done in $SECONDS s"
exit "$status"
