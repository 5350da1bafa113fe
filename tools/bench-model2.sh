#!/usr/bin/env bash
# Benchmark and calibration study of the three ways of taking the expected scores under model
# code 2 (--model2-expectations warm-grid, ability-zero, mixture), on jobs simulated from the
# job's own model, so that no profile effect exists.
#
#     tools/bench-model2.sh                        # both parts below, each at its defaults
#     tools/bench-model2.sh speed [RECORDS]        # the whole run at 1 000 000 (or RECORDS)
#     tools/bench-model2.sh calibration [OPTIONS]  # the study (options below)
#
# speed: one job of the simulator's defaults (the model-2 job of tools/bench.sh), the whole run
# of the program under each method, timed by measure (wall time and peak memory), on all cores
# and on one thread: on all cores the ratio to warm-grid (target for the default, the mixture:
# at most 2), on one thread the ratio to ability-zero (target for the mixture: at most 3), and
# the peak memory (target: under 150 MB).
#
# calibration: null data of the designs below, each for several seeds; for every method the
# groups' profile tests and type-count tests of the --groups file, pooled over the seeds (all
# groups and categorizations): how many, the share with p < 0.05 and its 95 % interval
# (Wilson's), and the mean chi-square / df of the profile tests, which is 1 for calibrated tests.
# The power design adds a true effect to group 1, and its row counts group 1's tests in
# categorization 1 only: the share found.
#
#     tools/bench-model2.sh calibration [--designs LIST] [--seeds N|FIRST-LAST] [--methods LIST]
#                                       [--records N] [--effect X]
#
#   --designs   names separated by commas, or all (CALIBRATION_DESIGNS; default: the first six)
#   --seeds     N (seeds 1 to N) or FIRST-LAST (CALIBRATION_SEEDS; default: each design's own)
#   --methods   methods separated by commas; METHOD:FORM adds --ability-distribution FORM
#               (CALIBRATION_METHODS; default: ability-zero, warm-grid and mixture, the mixture
#               with each form when the program's --help lists --ability-distribution)
#   --records   the records of every design (CALIBRATION_RECORDS; default: each design's own)
#   --effect    the effect of the power design (CALIBRATION_EFFECT; default 0.1, which a
#               10^4-record design finds in about 60 % of the seeds: 0.3 is always found)
#
# A number alone is taken as --records. The quick form, a few minutes:
#
#     tools/bench-model2.sh calibration --records 10000 --seeds 2
#
# The designs, records and seeds by default (1000000 records take hours over all methods):
#
#   four-groups  10-item booklets (2 blocks of 5), 4 groups 1.5 SD apart   10000  20 seeds
#   spread       discriminations uniform in 0.5-2.0                        100000 10 seeds
#   booklets-20  20-item booklets                                          100000 10 seeds
#   booklets-40  40-item booklets                                         1000000  4 seeds
#   skewed       40-item booklets, skewed abilities                       1000000  4 seeds
#   power        four-groups with --effect X for group 1                   10000 200 seeds
#   far-apart    10-item booklets, 4 groups at -3.75, -1.25, 1.25, 3.75    10000  20 seeds
#   bimodal      40-item booklets, bimodal abilities                       100000 10 seeds
#   booklets-10  10-item booklets (2 blocks of 5)                          100000 10 seeds
#   default      the simulator's defaults (50-item booklets)               100000 10 seeds
#   no-guessing  no guessing parameters (--guessing-share 0)               100000 10 seeds
#
# Every calibration job is removed once all methods have run on it.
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
is_count() { case $1 in '' | *[!0-9]*) return 1 ;; esac; }
speed_records=1000000
designs_wanted=${CALIBRATION_DESIGNS:-four-groups,spread,booklets-20,booklets-40,skewed,power}
seeds_wanted=${CALIBRATION_SEEDS:-}
methods_wanted=${CALIBRATION_METHODS:-}
records_wanted=${CALIBRATION_RECORDS:-}
effect=${CALIBRATION_EFFECT:-0.1}
if [ "$part" = speed ]; then
  if [ $# -gt 0 ]; then speed_records=$1; shift; fi
  is_count "$speed_records" ||
    { echo "bench-model2.sh: the records are a number, not \"$speed_records\"" >&2; exit 2; }
fi
while [ $# -gt 0 ]; do
  case $1 in
    --designs | --seeds | --methods | --records | --effect)
      [ $# -ge 2 ] || { echo "bench-model2.sh: $1 needs a value" >&2; exit 2; }
      case $1 in
        --designs) designs_wanted=$2 ;;
        --seeds) seeds_wanted=$2 ;;
        --methods) methods_wanted=$2 ;;
        --records) records_wanted=$2 ;;
        --effect) effect=$2 ;;
      esac
      shift 2 ;;
    *)
      if ! is_count "$1" || [ "$part" = speed ]; then
        echo "bench-model2.sh: unexpected argument \"$1\"" >&2
        exit 2
      fi
      records_wanted=$1
      shift ;;
  esac
done
[ -z "$records_wanted" ] || is_count "$records_wanted" ||
  { echo "bench-model2.sh: --records needs a number, not \"$records_wanted\"" >&2; exit 2; }
case $seeds_wanted in
  '' | [1-9] | [1-9][0-9] | [1-9][0-9][0-9] | [0-9]*-[0-9]*) ;;
  *) echo "bench-model2.sh: --seeds needs N or FIRST-LAST, not \"$seeds_wanted\"" >&2; exit 2 ;;
esac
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
  size=$speed_records
  job=$jobs_dir/model2-$size
  simulate "$job" --seed "${size}2" --records "$size"
  declare -A seconds
  printf '\n%9s %-8s %-19s %9s %9s %7s %7s\n' records threads method run_s run_MB ratio target
  for threads in all 1; do
    for method in ability-zero warm-grid mixture mixture:normal; do
      echo "Running $size records under $method on $threads threads ..." >&2
      options=(--model2-expectations "${method%%:*}")
      [[ $method == *:* ]] && options+=(--ability-distribution "${method#*:}")
      [ "$threads" = 1 ] && options+=(--threads 1)
      run "$job" "${method%%:*}" "${options[@]:2}" || exit 1
      key=$threads-$method
      seconds[$key]=$(field "$jobs_dir/run.measure" wall_seconds)
      mb=$(awk -v k="$(field "$jobs_dir/run.measure" max_rss_kb)" 'BEGIN { printf "%.1f", k / 1024 }')
      base=${seconds[$threads-warm-grid]:-}
      target=-
      if [ "$threads" = 1 ]; then base=${seconds[1-ability-zero]}; fi
      case $threads-$method in
        all-mixture*) target=2 ;;
        1-mixture*) target=3 ;;
      esac
      ratio=$(awk -v a="${seconds[$key]}" -v b="$base" \
        'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      printf '%9s %-8s %-19s %9s %9s %7s %7s\n' "$size" "$threads" "$method" "${seconds[$key]}" \
        "$mb" "$ratio" "$target"
    done
  done
  echo "(ratios: on all threads to warm-grid, on one thread to ability-zero; memory target 150 MB)"
fi

if [ "$part" != speed ]; then
  # name:records:seeds:simulator options
  catalogue=(
    "four-groups:10000:20:--items-per-booklet 10 --blocks-per-booklet 2 --groups 4 --group-spacing 1.5"
    "spread:100000:10:--discrimination-range 0.5-2.0"
    "booklets-20:100000:10:--items-per-booklet 20"
    "booklets-40:1000000:4:--items-per-booklet 40"
    "skewed:1000000:4:--items-per-booklet 40 --ability-shape skewed"
    "power:10000:200:--items-per-booklet 10 --blocks-per-booklet 2 --groups 4 --group-spacing 1.5 --effect $effect"
    "far-apart:10000:20:--items-per-booklet 10 --blocks-per-booklet 2 --groups 4 --group-spacing 2.5"
    "bimodal:100000:10:--items-per-booklet 40 --ability-shape bimodal"
    "booklets-10:100000:10:--items-per-booklet 10 --blocks-per-booklet 2"
    "default:100000:10:"
    "no-guessing:100000:10:--guessing-share 0"
  )
  if [ "$designs_wanted" = all ]; then
    designs_wanted=$(printf '%s\n' "${catalogue[@]}" | cut -d: -f1 | paste -sd, -)
  fi
  if [ -z "$methods_wanted" ]; then
    if "$program" --help 2>&1 | grep -q -- --ability-distribution; then
      methods_wanted=ability-zero,warm-grid,mixture:histogram,mixture:normal
    else
      methods_wanted=ability-zero,warm-grid,mixture
    fi
  fi
  IFS=, read -r -a study_methods <<<"$methods_wanted"
  IFS=, read -r -a study_designs <<<"$designs_wanted"
  for name in "${study_designs[@]}"; do
    printf '%s\n' "${catalogue[@]}" | grep -q "^$name:" ||
      { echo "bench-model2.sh: no design \"$name\"" >&2; exit 2; }
  done

  printf '\n%-12s %8s %5s %-18s %7s %6s %-14s %8s %6s %6s %s\n' design records seeds method \
    profile "p<.05" "95% interval" chi2/df types "p<.05" "95% interval"
  for name in "${study_designs[@]}"; do
    entry=$(printf '%s\n' "${catalogue[@]}" | grep "^$name:")
    IFS=: read -r _ size seed_count design_options <<<"$entry"
    [ -n "$records_wanted" ] && size=$records_wanted
    case ${seeds_wanted:-$seed_count} in
      *-*) first=${seeds_wanted%-*} last=${seeds_wanted#*-} ;;
      *) first=1 last=${seeds_wanted:-$seed_count} ;;
    esac
    # shellcheck disable=SC2206  # the options are words
    options=($design_options)
    for method in "${study_methods[@]}"; do : >"$jobs_dir/rows-${method/:/-}.csv"; done
    for seed in $(seq "$first" "$last"); do
      job=$jobs_dir/calibration-$name-$size-$seed
      simulate "$job" --seed "$seed" --records "$size" "${options[@]}"
      for method in "${study_methods[@]}"; do
        echo "Running $name, $size records, seed $seed under $method ..." >&2
        form=()
        [ "$method" != "${method#*:}" ] && form=(--ability-distribution "${method#*:}")
        run "$job" "${method%%:*}" "${form[@]}" --groups groups.csv || exit 1
        # The tests with a p-value; in the power design group 1's tests of categorization 1.
        awk -F, -v power="$([ "$name" = power ] && echo 1)" '
          ($2 == "profile" || $2 == "types") && $13 != "" &&
            (!power || ($1 == 1 && $3 ~ /^G1 /))' "$job/groups.csv" \
          >>"$jobs_dir/rows-${method/:/-}.csv"
      done
      rm -rf "$job"
    done
    for method in "${study_methods[@]}"; do
      awk -F, -v n="$size" -v d="$name" -v m="$method" -v s=$((last - first + 1)) '
        function interval(k, t,   z, p, centre, half, low, high) {
          if (t == 0) return "-"
          z = 1.96; p = k / t
          centre = (p + z * z / (2 * t)) / (1 + z * z / t)
          half = z * sqrt(p * (1 - p) / t + z * z / (4 * t * t)) / (1 + z * z / t)
          low = centre - half; high = centre + half  # 0 and 1 at k = 0 and k = t, but for rounding
          return sprintf("[%.1f, %.1f]", low < 0 ? 0 : 100 * low, high > 1 ? 100 : 100 * high)
        }
        function share(k, t) { return t == 0 ? "-" : sprintf("%.1f%%", 100 * k / t) }
        $2 == "profile" { profiles++; if ($13 < 0.05) profile_rejected++; sum += $12 / $11 }
        $2 == "types" { types++; if ($13 < 0.05) types_rejected++ }
        END {
          printf "%-12s %8s %5d %-18s %7d %6s %-14s %8s %6d %6s %s\n", d, n, s, m, profiles,
            share(profile_rejected, profiles), interval(profile_rejected, profiles),
            profiles == 0 ? "-" : sprintf("%.3f", sum / profiles), types,
            share(types_rejected, types), interval(types_rejected, types)
        }' "$jobs_dir/rows-${method/:/-}.csv"
    done
  done
fi
