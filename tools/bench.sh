#!/usr/bin/env bash
# Benchmark of the program: builds the release build in build-bench, makes the jobs (kept in
# build-bench/jobs and made again only when the command that makes them changes), runs the
# program on each job on one thread and on every core the process may use, and the
# read-and-decode floor once on each data file, all under measure, and prints one table.
#
#     tools/bench.sh                  # 10000 100000 1000000 records
#     tools/bench.sh 10000 100000     # chosen sizes
#
# The jobs, for every size:
#   sim-m1, sim-m2   the simulator's default job (tools/simulate) under model 1 and model 2;
#   big-m1, big-m2   the assessment-shaped job of make_big_job.py (14 booklets of 56 items, three
#                    categorizations of 2, 3 and 4 categories, 1 % exclusion codes);
# and once, with 5000 records:
#   long-m1          make_big_job.py's long-test design (--block-items 38 --pc-share 0.5
#                    --pc-max 6: 152 items per booklet, half partial credit up to 6 points).
# make_big_job.py and the floor baseline.c (compiled here) are taken from BENCH_SHARED, by
# default the folder shared/bench beside the repository; without it the jobs of make_big_job.py
# are left out and the floor is tools/read_baseline.
#
# Per job and thread count the table shows the wall time, records per second, the peak memory
# and the ratio of the wall time to the floor's. A second table times the data pass alone
# (tools/bench/bench_datapass) on one thread and on every core, and a third splits the
# one-thread run between the data pass and the analysis (tools/bench/bench_analysis); both need
# Google Benchmark. A run that does not end with " Program successful." shows as failed (with
# the reason), and the script goes on with the next.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
jobs_dir=$build/jobs
shared=${BENCH_SHARED:-$root/../shared/bench}
cores=$(nproc 2>/dev/null || echo 1)
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000 1000000)
for size in "${sizes[@]}"; do
  case $size in
    ''|*[!0-9]*) echo "bench.sh: a size is a number of records, not \"$size\"" >&2; exit 2 ;;
  esac
done

echo "Building the release build in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPROFILE_TESTS=OFF >/dev/null || exit 1
make_jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$make_jobs" --target simulate measure read_baseline >/dev/null ||
  { echo "bench.sh: the tools do not build" >&2; exit 1; }
program=$build/profile-analysis
datapass=$build/tools/bench/bench_datapass
splitter=$build/tools/bench/bench_analysis
for target in bench_datapass bench_analysis; do
  cmake --build "$build" -j "$make_jobs" --target "$target" >/dev/null 2>&1 ||
    rm -f "$build/tools/bench/$target"
done
if ! cmake --build "$build" -j "$make_jobs" --target profile-analysis \
  >"$build/program-build.log" 2>&1; then
  echo "bench.sh: the program does not build (see $build/program-build.log)" >&2
  rm -f "$program"
fi

notes=()
# The floor: baseline.c from the shared folder when there is one, else tools/read_baseline.
floor=$build/read_baseline
if [ -f "$shared/baseline.c" ] && cc -O2 -o "$build/baseline" "$shared/baseline.c" 2>/dev/null; then
  floor=$build/baseline
else
  notes+=("the floor is tools/read_baseline: no $shared/baseline.c to compile")
fi
have_big=yes
if [ ! -f "$shared/make_big_job.py" ] || ! command -v python3 >/dev/null 2>&1; then
  have_big=no
  notes+=("the jobs of make_big_job.py are left out: no $shared/make_big_job.py or no python3")
fi

# Prints the value of KEY from a line of key=value pairs written by measure.
field() { tr ' ' '\n' <"$1" | sed -n "s/^$2=//p"; }
# A rate (records per second), or "-" when the time is too short to divide by.
rate() { awk -v n="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.0f", n / t; else print "-" }'; }
megabytes() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }

# Makes the folder $1 with the command after it, unless it was made with that very command.
make_job() {
  local folder=$1
  shift
  if [ "$(cat "$folder/.made-with" 2>/dev/null)" != "$*" ]; then
    echo "Making $folder ..." >&2
    rm -rf "$folder"
    "$@" || { echo "bench.sh: making $folder failed" >&2; exit 1; }
    echo "$*" >"$folder/.made-with"
  fi
}

# The jobs: name, records, folder and job definition file, one entry per run.
names=() records=() folders=() jobfiles=()
add_job() { names+=("$1"); records+=("$2"); folders+=("$3"); jobfiles+=("$4"); }
for size in "${sizes[@]}"; do
  for model in 1 2; do
    folder=$jobs_dir/sim-m$model-$size
    make_job "$folder" "$build/simulate" --seed "$size$model" --records "$size" --model "$model" \
      --out "$folder"
    add_job "sim-m$model" "$size" "$folder" simulated.job
  done
  if [ "$have_big" = yes ]; then
    folder=$jobs_dir/big-$size
    make_job "$folder" python3 "$shared/make_big_job.py" "$folder" "$size"
    add_job big-m1 "$size" "$folder" model1.job
    add_job big-m2 "$size" "$folder" model2.job
  fi
done
if [ "$have_big" = yes ]; then
  folder=$jobs_dir/long-5000
  make_job "$folder" python3 "$shared/make_big_job.py" "$folder" 5000 --block-items 38 \
    --pc-share 0.5 --pc-max 6
  add_job long-m1 5000 "$folder" model1.job
fi

rows=() passes=() splits=()
thread_counts=(1)
[ "$cores" -gt 1 ] && thread_counts+=("$cores")
for j in "${!names[@]}"; do
  name=${names[$j]} size=${records[$j]} folder=${folders[$j]} jobfile=${jobfiles[$j]}

  # The floor on the job's data file, with the job's six layout numbers and as many response
  # fields as the longest booklet has items.
  read -r c1 w1 c2 w2 c3 w3 < <(sed -n 10p "$folder/$jobfile")
  data=$(sed -n 9p "$folder/$jobfile" | tr -d '\r')
  booklets=$(sed -n 8p "$folder/$jobfile" | tr -d '\r')
  fields=$(head -1 "$folder/$booklets" | tr -s ' ' '\n' | sed '/^$/d' | sort -n | tail -1)
  "$build/measure" -o "$jobs_dir/base.measure" -- "$floor" "$folder/$data" \
    "$c1" "$w1" "$c2" "$w2" "$c3" "$w3" "$fields" >/dev/null
  base_s=$(field "$jobs_dir/base.measure" wall_seconds)

  for threads in "${thread_counts[@]}"; do
    # The program, run from inside the job's folder (the job names its files relative to it).
    status=failed run_s=- run_rate=- run_mb=- run_ratio=-
    if [ -x "$program" ]; then
      echo "Running $name on $size records, $threads thread(s) ..." >&2
      (cd "$folder" && "$build/measure" -o "$jobs_dir/run.measure" -- "$program" "$jobfile" \
        --threads "$threads" </dev/null >"$jobs_dir/run.stdout" 2>"$jobs_dir/run.stderr")
      run_s=$(field "$jobs_dir/run.measure" wall_seconds)
      run_mb=$(megabytes "$(field "$jobs_dir/run.measure" max_rss_kb)")
      run_exit=$(field "$jobs_dir/run.measure" exit)
      if [ "$run_exit" = 0 ] && grep -q "^ Program successful\." "$jobs_dir/run.stderr"; then
        status=ok
        run_rate=$(rate "$size" "$run_s")
        run_ratio=$(ratio "$run_s" "$base_s")
      else
        [ "$run_exit" != 0 ] && status="failed(exit=$run_exit)" || status="failed(aborted)"
        notes+=("$name, $size records, $threads thread(s): $(grep -m1 -v '^ *$' \
          "$jobs_dir/run.stdout" || grep -m1 -v '^ *$' "$jobs_dir/run.stderr" || echo 'no message')")
      fi
    else
      status="failed(no program)"
    fi
    rows+=("$(printf '%-8s %9s %7s %-18s %9s %11s %8s %8s %7s' "$name" "$size" "$threads" \
      "$status" "$run_s" "$run_rate" "$run_mb" "$base_s" "$run_ratio")")
  done

  # The data pass alone, on one thread and on every core.
  if [ -x "$datapass" ]; then
    echo "Timing the data pass of $name on $size records ..." >&2
    while IFS=, read -r bname _ real _; do
      threads=$(echo "$bname" | sed -n 's/.*threads:\([0-9]*\).*/\1/p')
      [ -n "$threads" ] || continue
      pass_s=$(awk -v ms="$real" 'BEGIN { printf "%.3f", ms / 1000 }')
      passes+=("$(printf '%-8s %9s %7s %11s %14s %8s' "$name" "$size" "$threads" "$pass_s" \
        "$(rate "$size" "$pass_s")" "$(ratio "$pass_s" "$base_s")")")
    done < <("$datapass" "$folder/$jobfile" --benchmark_min_time=0.001 --benchmark_format=csv \
      2>/dev/null | tail -n +2)
  fi

  # The one-thread run split between the data pass and the analysis; the CSV line holds the
  # analysis's wall time in milliseconds (3rd field) and the counters dataPass_s, itemSets,
  # persons/s and scores (fields 11 to 14).
  if [ -x "$splitter" ]; then
    echo "Timing the data pass and the analysis apart on $name, $size records ..." >&2
    split=$("$splitter" "$folder/$jobfile" --benchmark_min_time=0.001 --benchmark_format=csv \
      2>/dev/null | tail -1)
    [ -n "$split" ] && splits+=("$(echo "$split" | awk -F, -v j="$name" -v n="$size" '{
      a = $3 / 1000; d = $11
      printf "%-8s %9s %11.3f %11.3f %9.2f %10d %10d", j, n, d, a, (d > 0 ? a / d : 0), $12, $14
    }')")
  fi
done

echo "Whole runs ($cores cores; the floor: $(basename "$floor") on the same data file)"
printf '%-8s %9s %7s %-18s %9s %11s %8s %8s %7s\n' job records threads status wall_s rec/s \
  peak_MB floor_s x_floor
for row in "${rows[@]}"; do echo "$row"; done
if [ ${#passes[@]} -gt 0 ]; then
  echo
  echo "The data pass alone"
  printf '%-8s %9s %7s %11s %14s %8s\n' job records threads datapass_s datapass_rec/s x_floor
  for pass in "${passes[@]}"; do echo "$pass"; done
fi
if [ ${#splits[@]} -gt 0 ]; then
  echo
  echo "One thread: the data pass and the analysis apart"
  printf '%-8s %9s %11s %11s %9s %10s %10s\n' job records datapass_s analysis_s ana/pass \
    itemsets scores
  for split in "${splits[@]}"; do echo "$split"; done
fi
if [ ${#notes[@]} -gt 0 ]; then
  echo
  echo "Notes:"
  for note in "${notes[@]}"; do echo "  $note"; done
fi
