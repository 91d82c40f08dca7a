#!/usr/bin/env bash
# The whole suite on a loaded machine: a test that waits for a fixed time instead of for a
# fact fails here. For each build folder given (by default it builds build-load in Release
# and build-load-sanitize under AddressSanitizer and UndefinedBehaviorSanitizer, both with
# warnings as errors), the suite runs RUNS times in a row with `ctest -j` equal to the
# cores, while three busy processes per core (`nice -n 19 yes`) keep every core loaded; then
# the same limited to two cores (`taskset -c 0,1`: the suite and the load on those two). The
# busy processes are started and ended here and killed on every way out.
#
#   tests/load_test.sh [-n RUNS] [-c CPUS] [BUILD_FOLDER...]
#
# -n RUNS: runs per build and core set (20); -c CPUS: only the core set CPUS ("all" for every
# core, or a taskset list such as 0,1); by default both "all" and "0,1". The log of each
# failing run is kept in load-test-logs/. Exits non-zero when any run failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

runs=20
core_sets=(all 0,1)
while getopts "n:c:" option; do
  case $option in
    n) runs=$OPTARG ;;
    c) core_sets=("$OPTARG") ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
builds=("$@")

load_pids=()
# Ends the busy processes this script started, by their process ids.
stop_load() {
  if [ ${#load_pids[@]} -gt 0 ]; then
    kill "${load_pids[@]}" 2>/dev/null || true
    wait "${load_pids[@]}" 2>/dev/null || true
  fi
  load_pids=()
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT
trap 'stop_load; exit 143' TERM HUP

# Starts three busy processes per core of the core set $1 ("all", or a taskset list), on
# those cores.
start_load() {
  local cores count i
  if [ "$1" = all ]; then
    cores=$(nproc)
  else
    cores=$(taskset -c "$1" nproc)
  fi
  count=$((3 * cores))
  for ((i = 0; i < count; i++)); do
    if [ "$1" = all ]; then
      nice -n 19 yes >/dev/null &
    else
      taskset -c "$1" nice -n 19 yes >/dev/null &
    fi
    load_pids+=($!)
  done
  echo "   load: $count busy processes at nice 19 on $cores cores"
}

if [ ${#builds[@]} -eq 0 ]; then
  jobs=$(nproc)
  cmake -S "$root" -B "$root/build-load" -DQBCONV_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build-load" -j"$jobs" >/dev/null
  cmake -S "$root" -B "$root/build-load-sanitize" -DQBCONV_WERROR=ON -DQBCONV_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$root/build-load-sanitize" -j"$jobs" >/dev/null
  builds=("$root/build-load" "$root/build-load-sanitize")
fi

logs=$root/load-test-logs
mkdir -p "$logs"
failed_runs=0
summary=()
for build in "${builds[@]}"; do
  for core_set in "${core_sets[@]}"; do
    if [ "$core_set" = all ]; then
      runner=()
      cores=$(nproc)
    else
      runner=(taskset -c "$core_set")
      cores=$(taskset -c "$core_set" nproc)
    fi
    echo "== $build, cores: $core_set, $runs runs of ctest -j$cores"
    start_load "$core_set"
    passed=0
    for ((run = 1; run <= runs; run++)); do
      log=$logs/$(basename "$build")-cores-${core_set//,/_}-run-$run.log
      start=$(date +%s)
      if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "${runner[@]}" \
        ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$cores" >"$log" 2>&1; then
        passed=$((passed + 1))
        rm -f "$log"
        echo "   run $run: passed ($(($(date +%s) - start)) s)"
      else
        failed_runs=$((failed_runs + 1))
        echo "   run $run: FAILED ($(($(date +%s) - start)) s), log in $log"
        sed -n '/The following tests FAILED/,$p' "$log" | sed 's/^/     /'
      fi
    done
    stop_load
    summary+=("$(basename "$build"), cores $core_set: $passed of $runs runs passed")
  done
done
echo "== summary"
printf '   %s\n' "${summary[@]}"
[ "$failed_runs" -eq 0 ]
