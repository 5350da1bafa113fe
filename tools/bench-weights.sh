#!/usr/bin/env bash
# Benchmark and calibration study of the weighted group results (--person-variables), on jobs
# of the simulator's defaults whose persons are sampled with a probability that rises with
# their ability (simulate --person-variables), so that the sample is not the population but no
# profile effect exists in either.
#
#     tools/bench-weights.sh                        # both parts below, each at its defaults
#     tools/bench-weights.sh speed [RECORDS]        # the whole run at 1 000 000 (or RECORDS)
#     tools/bench-weights.sh calibration [SEEDS [RECORDS]]
#
# speed: one job with 80 Fay replicate weights, the whole run of the program with --groups,
# without and with the person variables (--replicates fay=0.5), timed by measure (wall time and
# peak memory) on all cores; the ratio of the weighted run to the unweighted one (target: at
# most 1.5).
#
# calibration: SEEDS (default 20) null jobs of RECORDS (default 20000) records each, analysed
# unweighted, weighted with the model's covariance, and weighted with 80 paired-jackknife and
# with 80 Fay replicate weights; for each, the groups' profile tests and the equality tests of
# the group tests file pooled over the seeds and categorizations: how many, the share with
# p < 0.05 and its 95 % interval (Wilson's), and the mean chi-square / df (1 for calibrated
# tests).
#
# The release build goes to build-bench (without the tests), the jobs to build-bench/jobs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
jobs_dir=$build/jobs/weights
part=${1:-all}
[ $# -gt 0 ] && shift
case $part in
  speed | calibration | all) ;;
  *) echo "bench-weights.sh: the part is speed, calibration or all, not \"$part\"" >&2; exit 2 ;;
esac
speed_records=1000000
seeds=20
records=20000
if [ "$part" = speed ] && [ $# -gt 0 ]; then speed_records=$1; fi
if [ "$part" = calibration ] && [ $# -gt 0 ]; then seeds=$1; fi
if [ "$part" = calibration ] && [ $# -gt 1 ]; then records=$2; fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPROFILE_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target profile-analysis simulate measure >/dev/null ||
  { echo "bench-weights.sh: the build failed" >&2; exit 1; }
mkdir -p "$jobs_dir"
program=$build/profile-analysis
field() { sed -n "s/.*$2=\([^ ]*\).*/\1/p" "$1"; }

run_speed() {
  local job=$jobs_dir/speed-$speed_records
  if [ ! -f "$job/person-variables.csv" ]; then
    "$build/simulate" --out "$job" --records "$speed_records" --seed 1 \
      --person-variables fay --replicates 80 || exit 1
  fi
  echo "Weighted group results, $speed_records records, 80 Fay replicate weights, all cores"
  printf '%-36s %10s %10s %8s\n' run seconds "peak MB" ratio
  local base="" form seconds mb ratio
  for form in unweighted weighted; do
    local options=()
    [ $form = weighted ] &&
      options=(--person-variables person-variables.csv --replicates fay=0.5 --by region,sex)
    (cd "$job" && "$build/measure" -o ../speed.measure -- "$program" simulated.job \
      --groups groups.csv "${options[@]}" >/dev/null 2>&1) || { echo "the run failed" >&2; exit 1; }
    seconds=$(field "$jobs_dir/speed.measure" wall_seconds)
    mb=$(awk -v k="$(field "$jobs_dir/speed.measure" max_rss_kb)" 'BEGIN { printf "%.1f", k / 1024 }')
    [ -z "$base" ] && base=$seconds
    ratio=$(awk -v a="$seconds" -v b="$base" 'BEGIN { printf "%.2f", a / b }')
    printf '%-36s %10s %10s %8s\n' "$form" "$seconds" "$mb" "$ratio"
  done
  echo "target: the weighted run at most 1.5 times the unweighted one"
}

# The profile and equality tests of a groups file, as "chi_square df p" lines.
tests_of() {
  awk -F, '!/^#/ && ($2 == "profile" || $2 == "equality") && $11 != "" { print $12, $11, $13 }' "$1"
}

run_calibration() {
  local out=$jobs_dir/calibration.txt
  : >"$out"
  local seed kind
  for seed in $(seq 1 "$seeds"); do
    for kind in jk2 fay; do
      local job=$jobs_dir/null-$kind-$seed
      "$build/simulate" --out "$job" --records "$records" --seed "$seed" \
        --person-variables $kind --replicates 80 >/dev/null || exit 1
      local forms=("$kind")
      [ $kind = jk2 ] && forms=(unweighted model jk2)
      local form
      for form in "${forms[@]}"; do
        local options=()
        case $form in
          model) options=(--person-variables model.csv) ;;
          jk2) options=(--person-variables person-variables.csv --replicates jk2) ;;
          fay) options=(--person-variables person-variables.csv --replicates fay=0.5) ;;
        esac
        # The model's form reads the weights alone.
        [ $form = model ] && cut -d, -f1-6 "$job/person-variables.csv" >"$job/model.csv"
        (cd "$job" && "$program" simulated.job --groups groups.csv "${options[@]}" >/dev/null 2>&1) ||
          { echo "the run of seed $seed failed" >&2; exit 1; }
        tests_of "$job/groups.csv" | sed "s/^/$form /" >>"$out"
      done
      rm -rf "$job"
    done
  done
  echo "Weighted tests on null data, $seeds seeds of $records records, selection rising with ability"
  printf '%-12s %6s %10s %18s %14s\n' form tests "p < 0.05" "95 % interval" "chi-square/df"
  local form
  for form in unweighted model jk2 fay; do
    awk -v f="$form" '$1 == f { n++; if ($4 < 0.05) k++; ratio += $2 / $3 }
      END {
        if (n == 0) exit
        p = k / n; z = 1.96
        c = (p + z * z / (2 * n)) / (1 + z * z / n)
        h = z * sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
        printf "%-12s %6d %10.3f %8.3f to %6.3f %14.3f\n", f, n, p, c - h, c + h, ratio / n
      }' "$out"
  done
}

case $part in
  speed) run_speed ;;
  calibration) run_calibration ;;
  all) run_speed; echo; run_calibration ;;
esac
