#!/usr/bin/env bash
# Benchmark of the program on simulated jobs: builds the release build in build-bench,
# simulates jobs of 10^4, 10^5 and 10^6 records under both models (kept in build-bench/jobs and
# made again only when their simulator command changes), runs the program on each job and the
# plain reader read_baseline on each data file, both under measure, and prints one table.
#
#     tools/bench.sh                  # 10000 100000 1000000 records
#     tools/bench.sh 10000 100000     # chosen sizes
#
# A run that does not end with " Program successful." shows as failed in the table (with the
# reason), and the script goes on with the next job.
#
# When Google Benchmark is installed, a second table splits each job's time between the data
# pass and the analysis (tools/bench/bench_analysis: one data pass, then the analysis of every
# categorization), with what the cache of conditional tables computed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
jobs_dir=$build/jobs
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000 1000000)
for size in "${sizes[@]}"; do
  case $size in
    ''|*[!0-9]*) echo "bench.sh: a size is a number of records, not \"$size\"" >&2; exit 2 ;;
  esac
done

echo "Building the release build in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPROFILE_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target simulate measure read_baseline \
  >/dev/null || { echo "bench.sh: the tools do not build" >&2; exit 1; }
program=$build/profile-analysis
splitter=$build/tools/bench/bench_analysis
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target bench_analysis \
  >/dev/null 2>&1 || rm -f "$splitter"
if ! cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target profile-analysis \
  >"$build/program-build.log" 2>&1; then
  echo "bench.sh: the program does not build (see $build/program-build.log)" >&2
  rm -f "$program"
fi

# Prints the value of KEY from a line of key=value pairs written by measure.
field() { tr ' ' '\n' <"$1" | sed -n "s/^$2=//p"; }

# Prints a rate (records per second) or "-" when the time is too short to divide by.
rate() { awk -v n="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.0f", n / t; else print "-" }'; }
megabytes() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

rows=()
notes=()
splits=()
for size in "${sizes[@]}"; do
  for model in 1 2; do
    job=$jobs_dir/model$model-$size
    command="--seed $size$model --records $size --model $model --out $job"
    if [ "$(cat "$job/.simulated-with" 2>/dev/null)" != "$command" ]; then
      echo "Simulating $size records under model $model ..." >&2
      rm -rf "$job"
      # shellcheck disable=SC2086
      "$build/simulate" $command || { echo "bench.sh: simulation failed" >&2; exit 1; }
      echo "$command" >"$job/.simulated-with"
    fi

    # The program, run from inside the job's folder (the job names its files relative to it).
    status=failed run_s=- run_rate=- run_rss=-
    if [ -x "$program" ]; then
      echo "Running the program on $size records under model $model ..." >&2
      (cd "$job" && "$build/measure" -o ../run.measure -- "$program" simulated.job \
        </dev/null >../run.stdout 2>../run.stderr)
      run_s=$(field "$jobs_dir/run.measure" wall_seconds)
      run_rss=$(megabytes "$(field "$jobs_dir/run.measure" max_rss_kb)")
      run_exit=$(field "$jobs_dir/run.measure" exit)
      if [ "$run_exit" = 0 ] && grep -q "^ Program successful\." "$jobs_dir/run.stderr"; then
        status=ok
        run_rate=$(rate "$size" "$run_s")
      elif [ "$run_exit" != 0 ]; then
        status="failed(exit=$run_exit)"
      else
        status="failed(aborted)"
      fi
      if [ "$status" != ok ]; then
        notes+=("$size records, model $model: $(grep -m1 -v '^ *$' "$jobs_dir/run.stdout" \
          || grep -m1 -v '^ *$' "$jobs_dir/run.stderr" || echo 'no message')")
      fi
    else
      status="failed(no program)"
    fi

    # The plain reader on the same data file, with the job's six layout numbers and as many
    # response fields as the longest booklet has items.
    read -r c1 w1 c2 w2 c3 w3 < <(sed -n 10p "$job/simulated.job")
    fields=$(head -1 "$job/booklets.txt" | tr -s ' ' '\n' | sort -n | tail -1)
    "$build/measure" -o "$jobs_dir/base.measure" -- "$build/read_baseline" "$job/responses.dat" \
      "$c1" "$w1" "$c2" "$w2" "$c3" "$w3" "$fields" >/dev/null
    base_s=$(field "$jobs_dir/base.measure" wall_seconds)
    base_rss=$(megabytes "$(field "$jobs_dir/base.measure" max_rss_kb)")
    base_rate=$(rate "$size" "$base_s")
    ratio=-
    if [ "$status" = ok ]; then
      ratio=$(awk -v a="$run_s" -v b="$base_s" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }')
    fi
    rows+=("$(printf '%9s %5s %-20s %9s %12s %8s %9s %12s %8s %7s' "$size" "$model" "$status" \
      "$run_s" "$run_rate" "$run_rss" "$base_s" "$base_rate" "$base_rss" "$ratio")")

    # The data pass and the analysis apart; the CSV line holds the analysis's wall time in
    # milliseconds (3rd field) and the counters dataPass_s, itemSets, persons/s and scores
    # (fields 11 to 14).
    if [ -x "$splitter" ] && [ "$status" = ok ]; then
      echo "Timing the data pass and the analysis apart on $size records under model $model ..." >&2
      split=$("$splitter" "$job/simulated.job" --benchmark_min_time=0.001 \
        --benchmark_format=csv 2>/dev/null | tail -1)
      splits+=("$(echo "$split" | awk -F, -v n="$size" -v m="$model" '{
        a = $3 / 1000; d = $11
        printf "%9s %5s %11.3f %13.0f %11.3f %9.2f %10d %10d", n, m, d, (d > 0 ? n / d : 0), a,
          (d > 0 ? a / d : 0), $12, $14 }')")
    fi
  done
done

printf '%9s %5s %-20s %9s %12s %8s %9s %12s %8s %7s\n' records model status run_s run_rec/s \
  run_MB base_s base_rec/s base_MB ratio
for row in "${rows[@]}"; do echo "$row"; done
if [ ${#splits[@]} -gt 0 ]; then
  echo
  printf '%9s %5s %11s %13s %11s %9s %10s %10s\n' records model datapass_s datapass_rec/s \
    analysis_s ana/pass itemsets scores
  for split in "${splits[@]}"; do echo "$split"; done
fi
if [ ${#notes[@]} -gt 0 ]; then
  echo
  echo "Failed runs (first line of their console output):"
  for note in "${notes[@]}"; do echo "  $note"; done
fi
