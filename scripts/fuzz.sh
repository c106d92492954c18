#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time on a copy of its seed corpus.
# Fails on any crash, sanitizer report, leak, hang or excess memory; the input that did it
# is left in build/fuzz/runs/<target>/. The last lines give each target's inputs and
# inputs per second.
# Usage: scripts/fuzz.sh [SECONDS [WORKERS [TARGET...]]]
#   SECONDS  per target, default 60
#   WORKERS  fuzzing processes per target, default one per core
#   TARGET   area, set, command_line or table; all four unless named
# The targets run side by side when all their workers fit on the cores, else one after
# another.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
workers=${2:-$(nproc)}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(area set command_line table)
for target in "${targets[@]}"; do
  case $target in
    area | set | command_line | table) ;;
    *) echo "fuzz: no target '$target' (area, set, command_line, table)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh fuzz
cmake --preset fuzz
cmake --build --preset fuzz

# Leaks are reported at the end of every input that reached new code.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1

# Every input writes files (a backup, a log, a state file): on a disk, waiting for it
# would be most of the time. The runs go on a tmpfs where there is one, and what is left
# of them is moved to build/fuzz/runs/ at the end.
runs=build/fuzz/runs
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  work=$(mktemp -d /dev/shm/orvelt-fuzz.XXXXXX)
else
  mkdir -p "$runs"
  work=$(mktemp -d "$runs/.work.XXXXXX")
fi
trap 'rm -rf "$work"' EXIT

# One target's workers: independent fuzzing processes that share the run's corpus folder,
# each taking up what the others add to it (libFuzzer reloads the folder), so none of them
# restarts for a job of its own as -fork's do. The first that fails stops the others.
# Writes "<inputs> <seconds> <status>" to $run/result.
fuzz_target() {
  local target=$1 run=$work/$1
  mkdir -p "$run/corpus" "$run/tmp"
  cp tests/fuzz/corpus/"$target"/* "$run/corpus/"
  local dictionary=()
  [ -f "tests/fuzz/$target.dict" ] && dictionary=(-dict="tests/fuzz/$target.dict")
  local started=$SECONDS status=0 pids=() pid i
  # The targets keep their scratch files in the temporary folder: this run's own.
  for ((i = 1; i <= workers; i++)); do
    TMPDIR=$run/tmp build/fuzz/"${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 \
        "${dictionary[@]}" -artifact_prefix="$run/" "$run/corpus" >"$run/worker-$i.log" 2>&1 &
    pids+=($!)
  done
  local left=("${pids[@]}") ended code
  while [ ${#left[@]} -gt 0 ]; do
    code=0
    ended=""
    wait -n -p ended "${left[@]}" 2>/dev/null || code=$?
    # None of them is a job any more (the shell reaped them): what they left tells the rest.
    [ -n "$ended" ] || break
    local still=()
    for pid in "${left[@]}"; do [ "$pid" = "$ended" ] || still+=("$pid"); done
    left=("${still[@]}")
    if [ "$code" -ne 0 ] && [ "$status" -eq 0 ]; then
      status=$code
      for pid in "${left[@]}"; do kill "$pid" 2>/dev/null || true; done
    fi
  done
  for input in "$run"/{crash,leak,timeout,oom}-*; do
    [ -e "$input" ] && [ "$status" -eq 0 ] && status=77
  done
  local inputs=0 counted
  for ((i = 1; i <= workers; i++)); do
    # Every worker counts its inputs in its final stats, also one that failed or was stopped.
    counted=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$run/worker-$i.log")
    [ -n "$counted" ] || counted=$(sed -n 's/^#\([0-9]*\)[[:space:]].*/\1/p' "$run/worker-$i.log" | tail -1)
    inputs=$((inputs + ${counted:-0}))
  done
  echo "$inputs $((SECONDS - started)) $status" >"$run/result"
}

if [ $((workers * ${#targets[@]})) -le "$(nproc)" ]; then
  for target in "${targets[@]}"; do fuzz_target "$target" & done
  wait
else
  for target in "${targets[@]}"; do fuzz_target "$target"; done
fi

failed=0
summary=()
for target in "${targets[@]}"; do
  read -r inputs elapsed status <"$work/$target/result"
  rm -rf "$work/$target/tmp" "${runs:?}/$target"
  mkdir -p "$runs"
  mv "$work/$target" "$runs/$target"
  line="fuzz $target: $inputs inputs in $elapsed s on $workers workers,"
  line="$line $((inputs / (elapsed > 0 ? elapsed : 1))) inputs a second"
  if [ "$status" -ne 0 ]; then
    failed=1
    line="$line; FAILED (exit status $status)"
    echo "fuzz $target: FAILED (exit status $status); logs: $runs/$target/worker-*.log"
    grep -h -E 'ERROR|SUMMARY|property broken|Test unit written' "$runs/$target"/worker-*.log |
      head -20 || true
    for input in "$runs/$target"/{crash,leak,timeout,oom}-*; do
      [ -e "$input" ] && echo "fuzz $target: the input is kept in $input"
    done
  fi
  summary+=("$line")
done
printf '%s\n' "${summary[@]}"
exit "$failed"
