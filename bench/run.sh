#!/usr/bin/env bash
# Measures what Orvelt costs and prints it as tables:
#   1. firmware calls per command against the minimum, and the program's own work;
#   2. instructions per command of the host program (callgrind), against an empty program;
#   3. the fleet table of -set-from-table: time and peak memory to read and check 10,000 to
#      1,000,000 rows and find the last one, the reader alone and as the whole program
#      (-console -check -set-from-table) against a newline count (wc -l) of the same file;
#   4. -validate of such a table, the whole program: every row checked as its machine would
#      apply it, 10,000 to 200,000 rows, beside the reader's own time;
#   5. -merge-tables, the whole program, beside tail and csvstack (bench/merge_goals.sh):
#      10^4 and 10^5 one-row files, 10 tables of 10^4 and 10^5 rows; time, peak memory
#      against the output's size, and the growth of time and instructions;
#   6. under Wine, against the simulated maker provider: the cost of one firmware call.
# Usage: bench/run.sh [--no-wine]
set -euo pipefail
cd "$(dirname "$0")/.."

with_wine=1
[ "${1:-}" = --no-wine ] && with_wine=0

scripts/install-deps.sh bench
[ $with_wine = 1 ] && scripts/install-deps.sh windows

build=build/bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target orvelt orvelt_bench_commands orvelt_bench_table \
  orvelt_bench_process orvelt_bench_merge orvelt_empty_program >/dev/null

echo "== firmware calls and own work per command (in-process, firmware in memory) =="
$build/orvelt_bench_commands
set_us=$($build/orvelt_bench_commands | awk '$1 == "-set" {print $NF}')
awk -v us="$set_us" 'BEGIN {
  printf "own work of -set: %.1f us = %.5f%% of 498 firmware calls at 1 ms (goal: under 1%%)\n",
         us, us / 498000 * 100 }'

echo
echo "== instructions per command of the host program (callgrind) =="
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
instructions() {  # instructions <program> <arguments...>
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null |
    awk '/Collected :/ {print $NF}'
}
export ORVELT_SIMULATED_FIRMWARE=$scratch/machine.bin
$build/orvelt -silent -initialize
$build/orvelt -silent -set OWNERDATA.OWNERNAME=Ann NETWORKCONNECTION.NUMNICS=1 \
  NETWORKCONNECTION.IPADDRESS1=10.0.0.5
baseline=$(instructions $build/orvelt_empty_program)
printf '%-22s %14s %10s\n' "program" "instructions" "x empty"
printf '%-22s %14s %10s\n' "empty C++ program" "$baseline" "1.0"
for command in "probe (no arguments)|" "-get|-silent -get" \
               "-set|-silent -set OWNERDATA.DEPARTMENT=Finance" "-initialize|-silent -initialize"; do
  name=${command%%|*}
  # shellcheck disable=SC2086
  count=$(instructions $build/orvelt ${command#*|} 2>/dev/null)
  awk -v n="$name" -v c="$count" -v b="$baseline" 'BEGIN { printf "%-22s %14d %10.1f\n", n, c, c / b }'
done

echo
echo "== the fleet table of -set-from-table: read and check it whole, find the last row =="
# The reader alone, one process per size, so that each peak is its own: the first read in
# the process (its memory not yet touched), then the best and the median of 11 reads.
printf '%8s %9s %9s %9s %9s %7s %12s %9s %13s %8s\n' rows "file MB" "first ms" "best ms" \
  "median ms" "MB/s" "find row us" "peak MB" "reader's MB" "x file"
table_runs=$(for rows in 10000 100000 1000000; do $build/orvelt_bench_table $rows; done)
echo "$table_runs"
echo "$table_runs" | awk '
  { rows[NR] = $1; best[NR] = $4; own[NR] = $10 }
  END {
    printf "best per row: %.0f ns at %d rows, %.0f ns at %d rows, %.0f ns at %d rows\n",
           best[1] * 1e6 / rows[1], rows[1], best[2] * 1e6 / rows[2], rows[2],
           best[3] * 1e6 / rows[3], rows[3]
    if (best[2] >= 1000) { print "FAIL: 100,000 rows took a second or more"; exit 1 }
    if (own[3] > 1.5) { print "FAIL: the reader held more than 1.5x the file"; exit 1 }
  }'
# Instructions are repeatable where times on a busy machine are not: one read of each size.
read_instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='orvelt::readTable*' \
    $build/orvelt_bench_table "$1" 1 2>&1 >/dev/null | awk '/Collected :/ {print $NF}'
}
instructions100=$(read_instructions 100000)
instructions200=$(read_instructions 200000)
awk -v a="$instructions100" -v b="$instructions200" 'BEGIN {
  printf "instructions to read and check (callgrind): %d at 100000 rows, %d at 200000 rows: %.3fx\n",
         a, b, b / a }'

echo
echo "== -console -check -set-from-table, the whole program, against wc -l of the same file =="
# Each a fresh process, five times one after the other: the first run, the best, and the
# largest peak memory. The machine is the one above, whose area differs from every row.
printf '%8s %9s %9s %9s %9s %9s %7s %9s %8s\n' rows "file MB" "first ms" "best ms" \
  "wc -l ms" "x wc -l" "MB/s" "peak MB" "x file"
whole_runs=$(for rows in 10000 100000 1000000; do
  table=$scratch/fleet-$rows.csv
  serial=$($build/orvelt_bench_table --write "$table" $rows)
  read -r _ count_best _ < <($build/orvelt_bench_process 5 wc -l "$table")
  read -r first best peak < <(ORVELT_SIMULATED_SERIAL=$serial \
    $build/orvelt_bench_process 5 $build/orvelt -console -check -set-from-table "$table")
  awk -v r="$rows" -v bytes="$(stat -c %s "$table")" -v f="$first" -v b="$best" \
      -v c="$count_best" -v p="$peak" 'BEGIN {
    mb = bytes / 1048576
    printf "%8d %9.1f %9.1f %9.1f %9.1f %9.1f %7.0f %9.1f %8.2f\n", r, mb, f, b, c, b / c,
           mb * 1000 / b, p / 1024, p / 1024 / mb }'
  rm -f "$table"
done)
echo "$whole_runs"
# Times depend on what else the machine runs: a goal missed is said, and the bench goes on
# (the exit status tells it at the end).
goals=0
echo "$whole_runs" | awk '
  { rows[NR] = $1; best[NR] = $4; times[NR] = $6; memory[NR] = $9 }
  END {
    printf "per row: %.0f ns at %d rows, %.0f ns at %d rows (start and probe included)\n",
           best[1] * 1e6 / rows[1], rows[1], best[3] * 1e6 / rows[3], rows[3]
    missed = 0
    if (times[3] > 8) { printf "FAIL: %d rows took %.1fx wc -l (goal: 8x)\n", rows[3], times[3]; missed = 1 }
    if (memory[3] > 1.5) { printf "FAIL: the program peaked at %.2fx the file (goal: 1.5x)\n", memory[3]; missed = 1 }
    exit missed
  }' || goals=1

echo
echo "== -validate of a table, the whole program: every row applied as its machine would =="
# Each a fresh process, five times: the first run, the best, the peak; beside it the
# reader's best of five in-process reads of the same table (section 3), which -validate
# begins with. Instructions (callgrind, one run each) show whether the cost grows with the
# rows alone.
printf '%8s %9s %9s %9s %11s %12s %9s %8s\n' rows "file MB" "first ms" "best ms" "us per row" \
  "reader's ms" "peak MB" "x file"
validate_runs=$(for rows in 10000 100000 200000; do
  table=$scratch/validate-$rows.csv
  $build/orvelt_bench_table --write "$table" $rows >/dev/null
  read -r first best peak < <($build/orvelt_bench_process 5 $build/orvelt -console -validate "$table")
  reader=$($build/orvelt_bench_table $rows 5 | awk '{print $4}')
  awk -v r="$rows" -v bytes="$(stat -c %s "$table")" -v f="$first" -v b="$best" -v p="$peak" \
      -v reader="$reader" 'BEGIN {
    mb = bytes / 1048576
    printf "%8d %9.1f %9.1f %9.1f %11.2f %12.1f %9.1f %8.2f\n", r, mb, f, b, b * 1000 / r, reader,
           p / 1024, p / 1024 / mb }'
  rm -f "$table"
done)
echo "$validate_runs"
validate_instructions() {
  local table=$scratch/validate-instructions.csv
  $build/orvelt_bench_table --write "$table" "$1" >/dev/null
  valgrind --tool=callgrind --callgrind-out-file=/dev/null $build/orvelt -console -validate \
    "$table" 2>&1 >/dev/null | awk '/Collected :/ {print $NF}'
  rm -f "$table"
}
validate100=$(validate_instructions 100000)
validate200=$(validate_instructions 200000)
awk -v a="$validate100" -v b="$validate200" 'BEGIN {
  printf "instructions of -validate (callgrind): %.0f at 100000 rows (%.0f a row), %.0f at 200000 rows: %.3fx\n",
         a, a / 100000, b, b / a
  if (b / a > 2.1) { print "FAIL: twice the rows cost more than 2.1x the instructions"; exit 1 }
}' || goals=1

echo
echo "== -merge-tables, the whole program, beside tail -q -n +2 and csvstack of the same files =="
bench/merge_goals.sh "$build" "$scratch" || goals=1

[ $with_wine = 1 ] || exit $goals
echo
echo "== orvelt.exe under Wine against the simulated maker provider =="
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
cmake --preset windows >/dev/null
cmake --build --preset windows --target orvelt orvelt_test_provider orvelt_empty_program >/dev/null
export WINEPREFIX=$PWD/build/bench/wine-prefix
bash tests/wine/make_prefix.sh "$WINEPREFIX" "$PWD/build/windows/orvelt_test_provider.dll" >/dev/null 2>&1
export ORVELT_TEST_STATE=$scratch/wine-machine.bin
unset ORVELT_TEST_LOG ORVELT_TEST_SCENARIO
wine build/windows/orvelt.exe -silent -initialize >/dev/null 2>&1
wineserver -w
median_ms() {  # median of 7 runs of a command, in milliseconds
  for _ in 1 2 3 4 5 6 7; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done | sort -n | awk 'NR == 4 { printf "%.1f", $1 / 1000 }'
}
# Wine keeps its server running between runs, as it would between commands of a script.
wineserver -p 60
empty=$(median_ms wine build/windows/orvelt_empty_program.exe)
probe=$(median_ms wine build/windows/orvelt.exe)
set_run=$(median_ms wine build/windows/orvelt.exe -silent -set OWNERDATA.DEPARTMENT=Finance)
wineserver -k || true
awk -v e="$empty" -v p="$probe" -v s="$set_run" 'BEGIN {
  call = (s - p) / 496
  printf "%-44s %10s\n", "run (median of 7)", "ms"
  printf "%-44s %10.1f\n", "empty program under Wine", e
  printf "%-44s %10.1f\n", "orvelt.exe, probe only (2 calls)", p
  printf "%-44s %10.1f\n", "orvelt.exe -silent -set (498 calls)", s
  printf "one firmware call, client and simulated provider: %.3f ms\n", call
  printf "calls as a share of the -set run: %.1f%% (498 x %.3f ms of %.1f ms)\n", 498 * call / s * 100, call, s
}'
exit $goals
