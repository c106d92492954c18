#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time on a copy of its seed corpus, in
# as many processes as there are cores. Fails on any crash, sanitizer report, leak, hang or
# excess memory; the input that did it is left in build/fuzz/runs/<target>/.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(area set command_line table)
jobs=$(nproc)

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

failed=0
for target in "${targets[@]}"; do
  run=$work/$target
  mkdir -p "$run/corpus" "$run/tmp"
  cp tests/fuzz/corpus/"$target"/* "$run/corpus/"
  dictionary=()
  [ -f "tests/fuzz/$target.dict" ] && dictionary=(-dict="tests/fuzz/$target.dict")
  started=$SECONDS
  status=0
  # The targets keep their scratch files in the temporary folder: this run's own. Each
  # job stops the whole run at its first failure and leaves the input in the run folder.
  TMPDIR=$run/tmp build/fuzz/"${target}_fuzzer" -fork="$jobs" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -error_exitcode=77 -timeout_exitcode=78 \
      "${dictionary[@]}" -artifact_prefix="$run/" "$run/corpus" >"$run/log" 2>&1 || status=$?
  elapsed=$((SECONDS - started))
  # The parent's lines "#<executions>: cov: ..." count the inputs of all its jobs.
  executions=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$run/log" | tail -1)
  echo "fuzz $target: ${executions:-?} executions in $elapsed s ($jobs processes)"
  rm -rf "$run/tmp" "${runs:?}/$target"
  mkdir -p "$runs"
  mv "$run" "$runs/$target"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz $target: FAILED (exit status $status); log: $runs/$target/log"
    grep -E 'ERROR|SUMMARY|property broken|Test unit written' "$runs/$target/log" | head -20 || true
    for input in "$runs/$target"/{crash,leak,timeout,oom}-*; do
      [ -e "$input" ] && echo "fuzz $target: the input is kept in $input"
    done
  fi
done
exit "$failed"
