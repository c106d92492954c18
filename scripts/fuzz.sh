#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time on a copy of its seed corpus.
# Fails on any crash, sanitizer report, leak, hang or excess memory; the input that did it
# is left in build/fuzz/runs/<target>/.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(area set command_line)

scripts/install-deps.sh fuzz
cmake --preset fuzz
cmake --build --preset fuzz

# Leaks are reported at the end of every input that reached new code.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1

failed=0
for target in "${targets[@]}"; do
  run=build/fuzz/runs/$target
  rm -rf "$run"
  mkdir -p "$run/corpus"
  cp tests/fuzz/corpus/"$target"/* "$run/corpus/"
  dictionary=()
  [ -f "tests/fuzz/$target.dict" ] && dictionary=(-dict="tests/fuzz/$target.dict")
  started=$SECONDS
  status=0
  # The targets keep their scratch files in the temporary folder: this run's own.
  TMPDIR=$run build/fuzz/"${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 "${dictionary[@]}" \
      -artifact_prefix="$run/" "$run/corpus" >"$run/log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")
  echo "fuzz $target: ${executions:-?} executions in $((SECONDS - started)) s"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz $target: FAILED (exit status $status); log: $run/log"
    grep -E 'ERROR|SUMMARY|property broken|Test unit written' "$run/log" | head -20 || true
  fi
done
exit "$failed"
