#!/usr/bin/env bash
# -merge-tables, the whole program, beside what merely joins the same files: `tail -q -n +2`
# (every file without its first line) and csvkit's csvstack. Each input is merged five
# times, the three programs in turn in each round, so that what else the machine runs
# falls on all of them alike; the median and the spread (least to most) are printed, and
# the ratios of the medians with the spread of the rounds' own ratios.
# Usage: bench/merge_goals.sh <build folder> <scratch folder>   (bench/run.sh runs it)
# Ends with status 1 when a goal is missed:
#   - 10^4 and 10^5 one-row files: at most 2x tail, at least 3x faster than csvstack;
#   - 10 tables of 10^4 rows: at most 3x tail, at least 3x faster than csvstack;
#   - peak memory at most 3x the output (at 10^5 rows; below that the program's own
#     start, a one-file merge, is printed beside it);
#   - growth: instructions (callgrind) at 10^5 files within 10x +- 10 % of 10^4 files,
#     time at 10 tables of 10^5 rows within 10x +- 20 % of 10 tables of 10^4.
set -euo pipefail
build=$1
scratch=$2
orvelt=$PWD/$build/orvelt
process=$PWD/$build/orvelt_bench_process
merged=$scratch/merged.csv
goals=0

# One run of a command in the inputs' folder: "ms peakKB". Its file names are relative, and
# the stack limit raised, so that 10^5 of them fit on one command line.
one_run() {
  (cd "$folder" && ulimit -s 65536 && "$process" 1 "$@") | awk '{ print $1, $3 }'
}

# rounds <count> <name>...: for each round, each named program once, in turn; prints
# "<name> <ms> <peak KB>" per run.
rounds() {
  local count=$1 round name
  shift
  for ((round = 0; round < count; round++)); do
    for name in "$@"; do
      case $name in
        orvelt) echo "orvelt $(one_run "$orvelt" -console -silent -merge-tables "$merged" .)" ;;
        tail) echo "tail $(one_run sh -c 'exec tail -q -n +2 *.csv')" ;;
        csvstack) echo "csvstack $(one_run sh -c 'exec csvstack *.csv')" ;;
      esac
    done
  done
}

# summary <label> <output bytes> <start KB> <tail goal> <csvstack goal> < runs: one line.
summary() {
  awk -v label="$1" -v out="$2" -v start="$3" -v tail_goal="$4" -v csv_goal="$5" '
    function median(name,   n, i, j, t, v) {
      n = count[name]
      for (i = 1; i <= n; i++) v[i] = ms[name, i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      low[name] = v[1]; high[name] = v[n]
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function spread(a, b, invert,   i, r, lo, hi) {
      for (i = 1; i <= count[a]; i++) {
        r = invert ? ms[b, i] / ms[a, i] : ms[a, i] / ms[b, i]
        if (i == 1 || r < lo) lo = r
        if (i == 1 || r > hi) hi = r
      }
      return sprintf("%.2f-%.2f", lo, hi)
    }
    { i = ++count[$1]; ms[$1, i] = $2; if ($3 > peak[$1]) peak[$1] = $3 }
    END {
      o = median("orvelt")
      line = sprintf("%-26s orvelt %7.1f ms (%.1f-%.1f)", label, o, low["orvelt"], high["orvelt"])
      missed = ""
      if (count["tail"]) {
        t = median("tail")
        line = line sprintf("  tail %6.1f ms (%.1f-%.1f): %5.2fx [%s]", t, low["tail"],
                            high["tail"], o / t, spread("orvelt", "tail", 0))
        if (tail_goal > 0 && o / t > tail_goal) missed = missed sprintf(" more than %gx tail;", tail_goal)
      }
      if (count["csvstack"]) {
        c = median("csvstack")
        line = line sprintf("  csvstack %7.1f ms (%.1f-%.1f): %4.2fx faster [%s]", c,
                            low["csvstack"], high["csvstack"], c / o, spread("orvelt", "csvstack", 1))
        if (c / o < csv_goal) missed = missed sprintf(" less than %gx faster than csvstack;", csv_goal)
      }
      mb = out / 1048576
      line = line sprintf("  output %.1f MB, peak %.1f MB = %.2fx", mb, peak["orvelt"] / 1024,
                          peak["orvelt"] / 1024 / mb)
      if (start > 0) line = line sprintf(" (a one-file merge: %.1f MB)", start / 1024)
      print line
      if (missed) { print "FAIL: " label ":" missed; exit 1 }
    }'
}

median_ms() {  # median_ms <name> < runs
  awk -v name="$1" '$1 == name { print $2 }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

make_inputs() {  # make_inputs rows <files> | tables <tables> <rows of each>
  folder=$scratch/merge-inputs
  rm -rf "$folder" && mkdir -p "$folder"
  "$build/orvelt_bench_merge" "$1" "$folder" "${@:2}"
}

memory_goal() {  # memory_goal <label> <peak KB> <output bytes>
  awk -v label="$1" -v p="$2" -v out="$3" 'BEGIN {
    if (p / 1024 > 3 * out / 1048576) {
      printf "FAIL: %s: peak %.1f MB is more than 3x the output (%.1f MB)\n", label, p / 1024, out / 1048576
      exit 1 } }'
}

command -v csvstack >/dev/null || { echo "csvstack is missing (scripts/install-deps.sh bench)"; exit 1; }

make_inputs rows 1
start=$(one_run "$orvelt" -console -silent -merge-tables "$merged" . | awk '{ print $2 }')
echo "a one-file merge: $((start / 1024)) MB peak (the program's start and one row)"
echo "uptime: $(uptime)"

for input in "rows 10000" "rows 100000" "tables 10 10000"; do
  # shellcheck disable=SC2086
  set -- $input
  make_inputs "$@"
  if [ "$1" = rows ]; then label="$2 one-row files"; tail_goal=2; else label="$2 tables of $3 rows"; tail_goal=3; fi
  runs=$(rounds 5 orvelt tail csvstack)
  out=$(stat -c %s "$merged")
  summary "$label" "$out" "$start" "$tail_goal" 3 <<<"$runs" || goals=1
  if [ "$input" = "rows 100000" ]; then
    memory_goal "$label" "$(awk '$1 == "orvelt" && $3 > p { p = $3 } END { print p }' <<<"$runs")" \
      "$out" || goals=1
  fi
  [ "$input" = "tables 10 10000" ] && small=$(median_ms orvelt <<<"$runs")
done
echo "uptime: $(uptime)"

# Growth of the time with the rows: 10 tables of 10^5 rows against 10 tables of 10^4.
make_inputs tables 10 100000
runs=$(rounds 5 orvelt tail)
out=$(stat -c %s "$merged")
summary "10 tables of 100000 rows" "$out" 0 0 0 <<<"$runs"
memory_goal "10 tables of 100000 rows" \
  "$(awk '$1 == "orvelt" && $3 > p { p = $3 } END { print p }' <<<"$runs")" "$out" || goals=1
large=$(median_ms orvelt <<<"$runs")
awk -v a="$small" -v b="$large" 'BEGIN {
  printf "time: 10x the rows in tables take %.2fx (goal: 8 to 12)\n", b / a
  if (b / a < 8 || b / a > 12) { print "FAIL: the time does not grow with the rows alone"; exit 1 } }' ||
  goals=1

# Growth of the instructions with the files (repeatable where times are not).
instructions() {
  make_inputs rows "$1"
  (cd "$folder" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$orvelt" -console \
    -silent -merge-tables "$merged" . 2>&1 >/dev/null | awk '/Collected :/ { print $NF }')
}
few=$(instructions 10000)
many=$(instructions 100000)
awk -v a="$few" -v b="$many" 'BEGIN {
  printf "instructions (callgrind): %.0f at 10^4 files (%.0f a file), %.0f at 10^5: %.2fx (goal: 9 to 11)\n",
         a, a / 10000, b, b / a
  if (b / a < 9 || b / a > 11) { print "FAIL: the instructions do not grow with the files alone"; exit 1 } }' ||
  goals=1
rm -rf "$scratch/merge-inputs" "$merged"
exit $goals
