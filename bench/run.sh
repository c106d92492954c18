#!/usr/bin/env bash
# Measures what Orvelt costs and prints it as tables:
#   1. firmware calls per command against the minimum, and the program's own work;
#   2. instructions per command of the host program (callgrind), against an empty program;
#   3. the fleet table of -set-from-table (SERIAL and 22 columns): time and peak memory to
#      read and check 10,000 to 1,000,000 rows and find the last one, the reader alone and as
#      the whole program (-console -check -set-from-table) against a newline count (wc -l) of
#      the same file, interleaved;
#   4. -validate of such a table, the whole program: every row checked as its machine would
#      apply it, 10,000 and 100,000 rows, against bench/validate_reference.py, interleaved;
#   5. -merge-tables, the whole program, beside tail and csvstack (bench/merge_goals.sh):
#      10^4 and 10^5 one-row files, 10 tables of 10^4 and 10^5 rows; time, peak memory
#      against the output's size, and the growth of time and instructions;
#   6. under Wine, against the test provider: the cost of one firmware call; and the whole
#      program reading 1,000,000 rows against a minimal program that reads the file whole, and
#      both on a table of one row, which shows what they cost beside the table.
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
instructions10=$(read_instructions 10000)
instructions100=$(read_instructions 100000)
goals=0
awk -v a="$instructions10" -v b="$instructions100" 'BEGIN {
  printf "instructions to read and check (callgrind): %d at 10000 rows, %d at 100000 rows: %.2fx\n",
         a, b, b / a
  if (b / a < 9 || b / a > 11) { print "FAIL: 10x the rows did not cost 10x +- 10% the instructions"; exit 1 }
}' || goals=1

# Times depend on what else the machine runs: each comparison is five rounds of one run of
# each side, one after the other, so that the load hits both; the median of each side, their
# ratio, and the spread of the rounds' ratios. A goal missed is said, and the bench goes on
# (the exit status tells it at the end).
interleaved() {  # interleaved <rounds> <command A> -- <command B>: "msA msB peakA" per round
  local rounds=$1 a=() b=()
  shift
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  for _ in $(seq "$rounds"); do
    read -r ms_a _ peak_a < <($build/orvelt_bench_process 1 "${a[@]}")
    read -r ms_b _ _ < <($build/orvelt_bench_process 1 "${b[@]}")
    echo "$ms_a $ms_b $peak_a"
  done
}
# Reads the rounds: median A, median B, A / B of the medians, the lowest and highest A / B of
# a round, the largest peak of A in KB.
summary='function order(x, n,   i, j, t) {
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && x[j - 1] > x[j]; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
  }
  { a[NR] = $1; b[NR] = $2; r[NR] = $1 / $2; if ($3 > peak) peak = $3 }
  END {
    order(a, NR); order(b, NR); order(r, NR)
    m = int((NR + 1) / 2)
    printf "%.2f %.2f %.3f %.3f %.3f %d\n", a[m], b[m], a[m] / b[m], r[1], r[NR], peak
  }'

echo
echo "== -console -check -set-from-table, the whole program, against wc -l of the same file =="
# SERIAL and 22 columns, the machine's row the last; the machine is the one above, whose
# area differs from every row. Median of 5 interleaved rounds.
printf '%8s %9s %9s %10s %9s %15s %9s %8s\n' rows "file MB" "wc -l ms" "orvelt ms" "x wc -l" \
  "spread" "peak MB" "x file"
whole_runs=$(for rows in 10000 100000 1000000; do
  table=$scratch/fleet-$rows.csv
  serial=$($build/orvelt_bench_table --write "$table" $rows)
  read -r orvelt count ratio low high peak < <(interleaved 5 \
    env ORVELT_SIMULATED_SERIAL="$serial" $build/orvelt -console -check -set-from-table "$table" \
    -- wc -l "$table" | awk "$summary")
  awk -v r="$rows" -v bytes="$(stat -c %s "$table")" -v o="$orvelt" -v c="$count" -v x="$ratio" \
      -v lo="$low" -v hi="$high" -v p="$peak" 'BEGIN {
    mb = bytes / 1048576
    printf "%8d %9.1f %9.1f %10.1f %9.2f %7.2f-%-7.2f %9.1f %8.2f\n", r, mb, c, o, x, lo, hi,
           p / 1024, p / 1024 / mb }'
  rm -f "$table"
done)
echo "$whole_runs"
echo "$whole_runs" | awk '
  { rows[NR] = $1; times[NR] = $4; ratio[NR] = $5; memory[NR] = $NF }
  END {
    growth = times[3] / times[2]
    printf "per row: %.0f ns at %d rows, %.0f ns at %d rows; %d rows took %.2fx the time of %d\n",
           times[1] * 1e6 / rows[1], rows[1], times[3] * 1e6 / rows[3], rows[3], rows[3], growth,
           rows[2]
    missed = 0
    if (ratio[3] > 4) { printf "FAIL: %d rows took %.2fx wc -l (goal: 4x)\n", rows[3], ratio[3]; missed = 1 }
    if (memory[3] > 1.2) { printf "FAIL: the program peaked at %.2fx the file (goal: 1.2x)\n", memory[3]; missed = 1 }
    if (growth < 8 || growth > 12) { print "FAIL: 10x the rows did not take 10x +- 20% the time"; missed = 1 }
    exit missed
  }' || goals=1

echo
echo "== -validate of a table, the whole program, against a Python script of fixed checks =="
# Every row applied to an area of its own as its machine would apply it, beside
# bench/validate_reference.py (csv.reader, a fixed check per column, a size sum, a key set).
# Median of 5 interleaved rounds; instructions (callgrind, one run each) show whether the
# cost grows with the rows alone.
printf '%8s %9s %10s %11s %10s %12s %15s %9s %8s\n' rows "file MB" "orvelt ms" "us per row" \
  "Python ms" "x faster" "spread" "peak MB" "x file"
validate_runs=$(for rows in 10000 100000; do
  table=$scratch/validate-$rows.csv
  $build/orvelt_bench_table --write "$table" $rows >/dev/null
  read -r orvelt python ratio low high peak < <(interleaved 5 $build/orvelt -console -validate \
    "$table" -- python3 bench/validate_reference.py "$table" | awk "$summary")
  awk -v r="$rows" -v bytes="$(stat -c %s "$table")" -v o="$orvelt" -v py="$python" \
      -v x="$ratio" -v lo="$low" -v hi="$high" -v p="$peak" 'BEGIN {
    mb = bytes / 1048576
    printf "%8d %9.1f %10.1f %11.2f %10.1f %12.2f %7.2f-%-7.2f %9.1f %8.2f\n", r, mb, o,
           o * 1000 / r, py, 1 / x, 1 / hi, 1 / lo, p / 1024, p / 1024 / mb }'
  rm -f "$table"
done)
echo "$validate_runs"
echo "$validate_runs" | awk '
  NR == 2 {
    missed = 0
    if ($4 > 3) { printf "FAIL: %.2f us a row (goal: 3)\n", $4; missed = 1 }
    if ($6 < 6) { printf "FAIL: %.2fx as fast as the Python script (goal: 6x)\n", $6; missed = 1 }
    exit missed
  }' || goals=1
validate_instructions() {
  local table=$scratch/validate-instructions.csv
  $build/orvelt_bench_table --write "$table" "$1" >/dev/null
  valgrind --tool=callgrind --callgrind-out-file=/dev/null $build/orvelt -console -validate \
    "$table" 2>&1 >/dev/null | awk '/Collected :/ {print $NF}'
  rm -f "$table"
}
validate10=$(validate_instructions 10000)
validate100=$(validate_instructions 100000)
awk -v a="$validate10" -v b="$validate100" 'BEGIN {
  printf "instructions of -validate (callgrind): %.0f at 10000 rows, %.0f at 100000 rows (%.0f a row): %.2fx\n",
         a, b, b / 100000, b / a
  if (b / a < 9 || b / a > 11) { print "FAIL: 10x the rows did not cost 10x +- 10% the instructions"; exit 1 }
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
cmake --build --preset windows --target orvelt orvelt_test_provider orvelt_empty_program \
  orvelt_read_file >/dev/null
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
awk -v e="$empty" -v p="$probe" -v s="$set_run" 'BEGIN {
  call = (s - p) / 496
  printf "%-44s %10s\n", "run (median of 7)", "ms"
  printf "%-44s %10.1f\n", "empty program under Wine", e
  printf "%-44s %10.1f\n", "orvelt.exe, probe only (2 calls)", p
  printf "%-44s %10.1f\n", "orvelt.exe -silent -set (498 calls)", s
  # The test provider replaces its state file on every write: that, not the WMI client, is
  # most of a call here.
  printf "one firmware call, WMI client and the test provider (which rewrites its state file): %.3f ms\n", call
  printf "calls as a share of the -set run: %.1f%% (498 x %.3f ms of %.1f ms)\n", 498 * call / s * 100, call, s
}'

echo
echo "== orvelt.exe -console -check -set-from-table under Wine, against a program that reads the file whole =="
# 1,000,000 rows as above; median of 5 interleaved rounds.
fleet=$scratch/wine-fleet.csv
serial=$($build/orvelt_bench_table --write "$fleet" 1000000)
wine_fleet=$(winepath -w "$fleet")
export ORVELT_TEST_SCENARIO="serial=$serial"
read -r orvelt_ms read_ms ratio low high _ < <(interleaved 5 \
  wine build/windows/orvelt.exe -console -check -set-from-table "$wine_fleet" -- \
  wine build/windows/orvelt_read_file.exe "$wine_fleet" | awk "$summary")
# What both cost beside the table: the same two runs on its header and first row alone.
head -n 2 "$fleet" >"$scratch/wine-one-row.csv"
wine_one_row=$(winepath -w "$scratch/wine-one-row.csv")
export ORVELT_TEST_SCENARIO="serial=$(sed -n 2p "$scratch/wine-one-row.csv" | cut -d, -f1)"
read -r start_ms start_read_ms _ < <(interleaved 5 \
  wine build/windows/orvelt.exe -console -check -set-from-table "$wine_one_row" -- \
  wine build/windows/orvelt_read_file.exe "$wine_one_row" | awk "$summary")
unset ORVELT_TEST_SCENARIO
wineserver -k || true
rm -f "$fleet"
awk -v o="$orvelt_ms" -v r="$read_ms" -v x="$ratio" -v lo="$low" -v hi="$high" \
    -v so="$start_ms" -v sr="$start_read_ms" 'BEGIN {
  printf "%-44s %10s\n", "run (median of 5)", "ms"
  printf "%-44s %10.1f\n", "orvelt_read_file.exe (reads the file whole)", r
  printf "%-44s %10.1f\n", "orvelt.exe -console -check -set-from-table", o
  printf "%-44s %10.1f\n", "the same read of a table of one row", sr
  printf "%-44s %10.1f\n", "the same orvelt.exe run of it", so
  printf "orvelt.exe: %.2fx the read (spread %.2f-%.2f); beside the table: %.1f ms to the read'"'"'s %.1f\n",
         x, lo, hi, so, sr
  if (x > 1.5) { printf "FAIL: %.2fx the program that reads the file (goal: 1.5x)\n", x; exit 1 }
}' || goals=1
exit $goals
