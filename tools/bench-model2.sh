#!/usr/bin/env bash
# Benchmark and calibration study of the three ways of taking the expected scores under model
# code 2 (--model2-expectations warm-grid, ability-zero, mixture), on jobs simulated from the
# job's own model, so that no profile effect exists.
#
#     tools/bench-model2.sh                      # both parts below, the study at its sizes
#     tools/bench-model2.sh speed [RECORDS]      # the whole run at 1 000 000 (or RECORDS)
#     tools/bench-model2.sh calibration [SIZES]  # the study at 40000 100000 (or SIZES)
#
# speed: one job of the simulator's defaults (the model-2 job of tools/bench.sh), the whole run
# of the program under each method, timed by measure (wall time and peak memory), and the
# ratios to ability-zero with the targets: warm-grid within 3 times, mixture within 10 times.
#
# calibration: the designs default, no guessing (--guessing-share 0) and short booklets
# (--items-per-booklet 20), three seeds each, at every size; for each method the groups' profile
# tests of the --groups file (all groups and categorizations of the runs of a size): how many,
# the share with p < 0.05, the smallest p, and the mean of chi-square / df (the mean z² for two
# categories), which is 1 for calibrated tests. With 1000000 among the sizes it takes hours.
#
# The release build goes to build-bench (without the tests), the jobs to build-bench/jobs, kept
# for later runs and made again only when their simulator command changes.
# BENCH_PROGRAM_OPTIONS adds options to every run of the program (for example the number of
# threads, so that the runs are timed on one).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
jobs_dir=$build/jobs
part=${1:-all}
[ $# -gt 0 ] && shift
case $part in
  speed | calibration | all) ;;
  *) echo "bench-model2.sh: the part is speed, calibration or all, not \"$part\"" >&2; exit 2 ;;
esac
for size in "$@"; do
  case $size in
    '' | *[!0-9]*) echo "bench-model2.sh: a size is a number of records, not \"$size\"" >&2; exit 2 ;;
  esac
done
methods=(ability-zero warm-grid mixture)
# shellcheck disable=SC2206  # the options are words
extra=(${BENCH_PROGRAM_OPTIONS:-})

echo "Building the release build in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPROFILE_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target profile-analysis simulate measure >/dev/null ||
  { echo "bench-model2.sh: the program or its tools do not build" >&2; exit 1; }
program=$build/profile-analysis

# Simulates the job of the options into the folder unless it is there already.
simulate() {
  local job=$1
  shift
  if [ "$(cat "$job/.simulated-with" 2>/dev/null)" != "$*" ]; then
    echo "Simulating $job ..." >&2
    rm -rf "$job"
    "$build/simulate" --model 2 --out "$job" "$@" >/dev/null ||
      { echo "bench-model2.sh: simulation failed" >&2; exit 1; }
    echo "$*" >"$job/.simulated-with"
  fi
}

# Runs the program on the job under the method; leaves measure's line in $jobs_dir/run.measure
# and fails unless the run succeeded.
run() {
  local job=$1 method=$2
  shift 2
  (cd "$job" && "$build/measure" -o ../run.measure -- "$program" simulated.job \
    --model2-expectations "$method" "${extra[@]}" "$@" </dev/null >../run.stdout 2>../run.stderr)
  grep -q "^ Program successful\." "$jobs_dir/run.stderr" || {
    echo "bench-model2.sh: the run of $job under $method failed:" >&2
    head -3 "$jobs_dir/run.stdout" >&2
    return 1
  }
}

field() { tr ' ' '\n' <"$1" | sed -n "s/^$2=//p"; }

if [ "$part" != calibration ]; then
  size=${1:-1000000}
  [ "$part" = all ] && size=1000000
  job=$jobs_dir/model2-$size
  simulate "$job" --seed "${size}2" --records "$size"
  declare -A seconds
  printf '\n%9s %-13s %9s %9s %7s %7s\n' records method run_s run_MB ratio target
  for method in "${methods[@]}"; do
    echo "Running $size records under $method ..." >&2
    run "$job" "$method" || exit 1
    seconds[$method]=$(field "$jobs_dir/run.measure" wall_seconds)
    mb=$(awk -v k="$(field "$jobs_dir/run.measure" max_rss_kb)" 'BEGIN { printf "%.1f", k / 1024 }')
    ratio=$(awk -v a="${seconds[$method]}" -v b="${seconds[ability-zero]}" \
      'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    target=-
    [ "$method" = warm-grid ] && target=3
    [ "$method" = mixture ] && target=10
    printf '%9s %-13s %9s %9s %7s %7s\n' "$size" "$method" "${seconds[$method]}" "$mb" \
      "$ratio" "$target"
  done
fi

if [ "$part" != speed ]; then
  sizes=("$@")
  [ "$part" = all ] || [ ${#sizes[@]} -eq 0 ] && sizes=(40000 100000)
  designs=("default:" "no-guessing:--guessing-share 0" "short-booklets:--items-per-booklet 20")
  printf '\n%9s %-15s %-13s %6s %8s %10s %11s\n' records design method tests p<.05 smallest_p \
    mean_chi2/df
  for size in "${sizes[@]}"; do
    for design in "${designs[@]}"; do
      name=${design%%:*}
      # shellcheck disable=SC2206  # the options are words
      options=(${design#*:})
      for method in "${methods[@]}"; do
        : >"$jobs_dir/tests.csv"
        for seed in 1 2 3; do
          job=$jobs_dir/calibration-$name-$size-$seed
          simulate "$job" --seed "$seed" --records "$size" "${options[@]}"
          echo "Running $name, $size records, seed $seed under $method ..." >&2
          run "$job" "$method" --groups groups.csv || exit 1
          grep ',profile,' "$job/groups.csv" >>"$jobs_dir/tests.csv"
        done
        awk -F, -v n="$size" -v d="$name" -v m="$method" '
          { tests++; if ($13 < 0.05) rejected++; if (smallest == "" || $13 < smallest) smallest = $13
            sum += $12 / $11 }
          END { printf "%9s %-15s %-13s %6d %7.1f%% %10.2g %11.2f\n", n, d, m, tests,
                  100 * rejected / tests, smallest, sum / tests }' "$jobs_dir/tests.csv"
      done
    done
  done
fi
