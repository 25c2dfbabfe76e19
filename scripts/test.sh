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
# the presets after them; the linux tests, the shortest full run, overlap the last builds.
presets=(win64 linux-asan linux-tsan linux win32 fuzz)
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

# Two presets build at once: the end of a build, where its longest units and its links leave
# cores idle, overlaps the next one. The builds run at a lower priority, so that the tests,
# which mostly wait on real time, still get the processor when they wake.
build_lanes=2
# A preset's tests start once it is built, beside the builds. Where each test program that
# binds a fixed port runs in a namespace of its own (and under Wine with a Wine server of its
# own), the runs of several presets share nothing and overlap too; elsewhere they take the
# ports in turns and run one after the other, in the order built. The fuzzers share nothing.
parallel_tests=0
mkdir -p build
if cmake/netns-run.sh true >/dev/null 2>&1 &&
  cmake/wine-own-run.sh --probe build/.probe >/dev/null 2>&1; then
  parallel_tests=1
fi
# The output of each preset's build and tests is kept in build/<preset>/build-output.log and
# build/<preset>/test-output.log; a failed build's is printed at once, the tests' once each
# run has ended.
test_job() {
  local preset="$1" rc=0
  test_preset "$preset" </dev/null >"build/$preset/test-output.log" 2>&1 || rc=$?
  echo "$rc" >"build/$preset/test-rc"
}
build_job() {
  local preset="$1" targets=()
  if [ "$preset" = win32 ] && [ "$win32_runs" = 0 ]; then
    # Only what the native checks read: test programs that cannot run would cost minutes.
    targets=(--target QevMaster Vormic VormicSim fake_ftd2xx)
  fi
  nice -n 10 cmake --preset "$preset" &&
    nice -n 10 cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}
for preset in "${presets[@]}"; do rm -f "build/$preset/test-rc"; done
# Each background job forms a process group of its own: an interrupted run ends them all.
groups=()
stop_background() {
  local group
  for group in "${groups[@]}"; do kill -INT -- "-$group" 2>/dev/null || true; done
}
trap 'stop_background; exit 130' INT
trap 'stop_background; exit 143' TERM
tester_pid=""
if [ "$parallel_tests" = 0 ]; then
  queue_path="build/.test-queue"
  rm -f "$queue_path"
  mkfifo "$queue_path"
  set -m
  while read -r preset; do test_job "$preset"; done <"$queue_path" &
  tester_pid=$!
  set +m
  groups+=("$tester_pid")
  exec {queue}>"$queue_path"
  rm -f "$queue_path"
fi
test_pids=()
start_tests() {
  if [ "$1" != fuzz ] && [ "$parallel_tests" = 0 ]; then
    echo "$1" >&"$queue"
    return
  fi
  set -m
  test_job "$1" &
  test_pids+=("$!")
  groups+=("$!")
  set +m
}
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
# Waits for every test run that started; a preset whose run did not end fails.
tested=()
finish_tests() {
  if [ -n "$tester_pid" ]; then
    exec {queue}>&-
    wait "$tester_pid" || true
  fi
  local pid preset
  for pid in "${test_pids[@]}"; do wait "$pid" || true; done
  print_tested
  for preset in "${tested[@]}"; do
    if [ ! -f "build/$preset/test-rc" ]; then
      echo "== tests of $preset did not end" >&2
      status=1
    fi
  done
}
declare -A preset_of started_at
building=()
next=0
while [ "$next" -lt "${#presets[@]}" ] || [ "${#building[@]}" -gt 0 ]; do
  while [ "$next" -lt "${#presets[@]}" ] && [ "${#building[@]}" -lt "$build_lanes" ]; do
    preset="${presets[$next]}"
    next=$((next + 1))
    echo "== build $preset"
    mkdir -p "build/$preset"
    started_at[$preset]=$SECONDS
    set -m
    build_job "$preset" </dev/null >"build/$preset/build-output.log" 2>&1 &
    preset_of[$!]="$preset"
    building+=("$!")
    groups+=("$!")
    set +m
  done
  rc=0
  wait -n -p built_pid "${building[@]}" || rc=$?
  preset="${preset_of[$built_pid]}"
  remaining=()
  for pid in "${building[@]}"; do
    if [ "$pid" != "$built_pid" ]; then remaining+=("$pid"); fi
  done
  building=("${remaining[@]}")
  if [ "$rc" != 0 ]; then
    tail -n 100 "build/$preset/build-output.log"
    echo "== build of $preset failed" >&2
    for pid in "${building[@]}"; do kill -INT -- "-$pid" 2>/dev/null || true; done
    finish_tests
    exit 1
  fi
  echo "== built $preset in $((SECONDS - ${started_at[$preset]})) s"
  tested+=("$preset")
  start_tests "$preset"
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
