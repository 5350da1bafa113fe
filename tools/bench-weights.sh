#!/usr/bin/env bash
# Benchmark and calibration study of the weighted group results (--person-variables), on jobs
# of the simulator's defaults whose persons are sampled with a probability that rises with
# their ability (simulate --person-variables), so that the sample is not the population but no
# profile effect exists in either.
#
#     tools/bench-weights.sh                        # both parts below, each at its defaults
#     tools/bench-weights.sh speed [RECORDS [PAIRS]]  # the whole run at 1 000 000 (or RECORDS)
#     tools/bench-weights.sh calibration [SEEDS [RECORDS]]
#
# speed: one job with 80 Fay replicate weights, the whole run of the program with --groups,
# without and with the person variables (--replicates fay=0.5), timed by measure (wall time and
# peak memory) on all cores in PAIRS (default 9) pairs of runs one after the other, so that the
# machine's drift touches both alike; the medians, the ratio of the weighted run to the
# unweighted one pair by pair (target: at most 1.5) and the load average.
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
speed_pairs=9
seeds=20
records=20000
if [ "$part" = speed ] && [ $# -gt 0 ]; then speed_records=$1; fi
if [ "$part" = speed ] && [ $# -gt 1 ]; then speed_pairs=$2; fi
if [ "$part" = calibration ] && [ $# -gt 0 ]; then seeds=$1; fi
if [ "$part" = calibration ] && [ $# -gt 1 ]; then records=$2; fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPROFILE_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target profile-analysis simulate measure >/dev/null ||
  { echo "bench-weights.sh: the build failed" >&2; exit 1; }
mkdir -p "$jobs_dir"
program=$build/profile-analysis
field() { sed -n "s/.*$2=\([^ ]*\).*/\1/p" "$1"; }

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown; }

run_speed() {
  local job=$jobs_dir/speed-$speed_records
  if [ ! -f "$job/person-variables.csv" ]; then
    "$build/simulate" --out "$job" --records "$speed_records" --seed 1 \
      --person-variables fay --replicates 80 || exit 1
  fi
  local weighted=(--person-variables person-variables.csv --replicates fay=0.5 --by region,sex)
  # One run of a form: its wall seconds and peak kB.
  run_form() {
    local options=()
    [ "$1" = weighted ] && options=("${weighted[@]}")
    (cd "$job" && "$build/measure" -o ../speed.measure -- "$program" simulated.job \
      --groups groups.csv "${options[@]}" >/dev/null 2>&1) || { echo "the run failed" >&2; exit 1; }
    echo "$(field "$jobs_dir/speed.measure" wall_seconds) $(field "$jobs_dir/speed.measure" max_rss_kb)"
  }
  echo "Weighted group results, $speed_records records, 80 Fay replicate weights, all cores:"
  echo "$speed_pairs pairs of runs in turn (unweighted, weighted) after one of each not counted"
  local load_before pair u w
  load_before=$(load)
  run_form unweighted >/dev/null
  run_form weighted >/dev/null
  : >"$jobs_dir/speed.pairs"
  for pair in $(seq 1 "$speed_pairs"); do
    u=$(run_form unweighted)
    w=$(run_form weighted)
    echo "$u $w" >>"$jobs_dir/speed.pairs"
  done
  printf '%-12s %14s %14s\n' run "median seconds" "median peak MB"
  printf '%-12s %14s %14s\n' unweighted "$(awk '{ print $1 }' "$jobs_dir/speed.pairs" | median)" \
    "$(awk '{ printf "%.1f\n", $2 / 1024 }' "$jobs_dir/speed.pairs" | median)"
  printf '%-12s %14s %14s\n' weighted "$(awk '{ print $3 }' "$jobs_dir/speed.pairs" | median)" \
    "$(awk '{ printf "%.1f\n", $4 / 1024 }' "$jobs_dir/speed.pairs" | median)"
  local ratios
  ratios=$(awk '{ printf "%.3f\n", $3 / $1 }' "$jobs_dir/speed.pairs")
  echo "ratio weighted / unweighted, pair by pair: median $(echo "$ratios" | median)," \
    "from $(echo "$ratios" | sort -g | head -1) to $(echo "$ratios" | sort -g | tail -1)"
  echo "load average (1, 5, 15 min): $load_before before, $(load) after"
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
        tests_of "$job/groups.csv" | sed "s/^/$form $seed /" >>"$out"
      done
      rm -rf "$job"
    done
  done
  echo "Weighted tests on null data, $seeds seeds of $records records, selection rising with ability"
  echo "(the tests of one seed share its data: the interval by seeds allows for that, Wilson's does not)"
  printf '%-12s %6s %9s %18s %18s %14s\n' form tests "p < 0.05" "Wilson's 95 %" "by seeds 95 %" \
    "chi-square/df"
  local form
  for form in unweighted model jk2 fay; do
    awk -v f="$form" '$1 == f { n++; s = $2; m[s]++; if ($5 < 0.05) { k++; r[s]++ } ratio += $3 / $4 }
      END {
        if (n == 0) exit
        p = k / n; z = 1.96
        c = (p + z * z / (2 * n)) / (1 + z * z / n)
        h = z * sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
        # The share as a ratio of sums over the seeds, and its variance between them.
        S = 0; v = 0
        for (s in m) { S++; d = r[s] - p * m[s]; v += d * d }
        se = S > 1 ? sqrt(S / (S - 1) * v) / n : 0
        printf "%-12s %6d %9.3f %8.3f to %6.3f %8.3f to %6.3f %14.3f\n", f, n, p, c - h, c + h,
          p - z * se, p + z * se, ratio / n
      }' "$out"
  done
  echo "p < 0.05 by degrees of freedom (tests):"
  for form in unweighted model jk2 fay; do
    awk -v f="$form" '$1 == f { n[$4]++; if ($5 < 0.05) k[$4]++ }
      END {
        line = sprintf("%-12s", f)
        for (df = 1; df <= 40; df++) if (df in n) line = line sprintf(" %d: %.3f (%d)", df, k[df] / n[df], n[df])
        print line
      }' "$out"
  done
}

case $part in
  speed) run_speed ;;
  calibration) run_calibration ;;
  all) run_speed; echo; run_calibration ;;
esac
