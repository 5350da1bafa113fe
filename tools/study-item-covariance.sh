#!/usr/bin/env bash
# Calibration study of --item-covariance: null data (model code 1, 20 Rasch items in one
# booklet, two groups half a logit apart, no profile effect) whose item file states the step
# parameters with an error of N(0, SD^2), as a calibration would, and the covariance of that
# error beside it (the simulator's --parameter-error). Every job is run twice, with the
# parameters taken as known and with --item-covariance, and the groups' profile tests and the
# test of their difference are counted over the seeds: how many, the share with p < 0.05 and its
# 95 % interval (Wilson's), and the mean chi-square / df (1 for calibrated tests).
#
#     tools/study-item-covariance.sh [--seeds N] [--records LIST] [--errors LIST] [--jobs N]
#     tools/study-item-covariance.sh --same-data [--seeds N] [--records N]
#
#   --seeds    seeds 1 to N, a new item set and a new error of it for each (STUDY_SEEDS; 200)
#   --records  records of the jobs, separated by commas (STUDY_RECORDS; 10000,50000)
#   --errors   the error SDs, separated by commas (STUDY_ERRORS; 0.05,0.1)
#   --jobs     jobs run at once, each program on one thread (STUDY_JOBS; 3)
#
# --same-data: the R package's default run, with the item parameters and their covariance from
# eRm::RM() fitted to the very responses of null data (tools/study-item-covariance-same-data.R;
# 20 Rasch items, two groups; seeds 100 and 5000 persons unless given). Needs R with eRm; the
# package is installed into build-bench/r-library, its program built in build-bench/r-build.
#
# Both groups of a seed share its error, so their profile tests are not independent: the
# interval of the profile tests, which counts them as if they were, is somewhat too narrow.
# The quick form, a minute or two:
#
#     tools/study-item-covariance.sh --seeds 20 --records 10000
#
# The release build goes to build-bench (without the tests), the jobs to
# build-bench/item-covariance-study, each removed once both runs have read it.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
work=$build/item-covariance-study
seeds=${STUDY_SEEDS:-200}
records_wanted=${STUDY_RECORDS:-10000,50000}
errors_wanted=${STUDY_ERRORS:-0.05,0.1}
parallel=${STUDY_JOBS:-3}
same_data=
while [ $# -gt 0 ]; do
  case $1 in
    --same-data) same_data=1; shift; continue ;;
    --seeds | --records | --errors | --jobs)
      [ $# -ge 2 ] || { echo "study-item-covariance.sh: $1 needs a value" >&2; exit 2; }
      case $1 in
        --seeds) seeds=$2 ;;
        --records) records_wanted=$2 ;;
        --errors) errors_wanted=$2 ;;
        --jobs) parallel=$2 ;;
      esac
      shift 2 ;;
    *) echo "study-item-covariance.sh: unexpected argument \"$1\"" >&2; exit 2 ;;
  esac
done
for count in "$seeds" "$parallel" ${records_wanted//,/ }; do
  case $count in
    '' | *[!0-9]* | 0) echo "study-item-covariance.sh: \"$count\" is not a count" >&2; exit 2 ;;
  esac
done

echo "Building the release build in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPROFILE_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$parallel" --target profile-analysis simulate >/dev/null ||
  { echo "study-item-covariance.sh: the program or the simulator does not build" >&2; exit 1; }
mkdir -p "$work"

if [ -n "$same_data" ]; then
  library=$build/r-library
  mkdir -p "$library"
  echo "Installing the R package into $library ..." >&2
  PROFILEANALYSIS_BUILD_DIR="$build/r-build" R CMD INSTALL --library="$library" "$root/r" \
    >"$work/r-install.log" 2>&1 || { cat "$work/r-install.log" >&2; exit 1; }
  [ "$seeds" = 200 ] && seeds=100
  case $records_wanted in *,*) records_wanted=5000 ;; esac
  PROFILE_ANALYSIS="$build/profile-analysis" R_LIBS="$library${R_LIBS:+:$R_LIBS}" \
    Rscript "$root/tools/study-item-covariance-same-data.R" "$seeds" "$records_wanted"
  exit $?
fi

# One seed of one design: the simulated job, its two runs, and the rows of their tests with a
# p-value, each line "form,test,df,chi-square,p", appended to the design's file of rows.
one_seed() {
  local records=$1 error=$2 seed=$3
  local job=$work/job-$records-$error-$seed
  rm -rf "$job"
  "$build/simulate" --out "$job" --seed "$seed" --records "$records" --booklets 1 \
    --blocks-per-booklet 1 --items-per-booklet 20 --groups 2 --categorizations 1 \
    --partial-credit-share 0 --max-weight 1 --exclusion-rate 0 --bad-record-rate 0 \
    --parameter-error "$error" >/dev/null || { echo "simulation of seed $seed failed" >&2; return 1; }
  local rows=""
  for form in known covariance; do
    local extra=()
    [ "$form" = covariance ] && extra=(--item-covariance item-covariance.csv)
    (cd "$job" && "$build/profile-analysis" simulated.job --threads 1 --groups groups.csv \
      "${extra[@]}" >/dev/null 2>&1) || { echo "the run of seed $seed ($form) failed" >&2; return 1; }
    rows+=$(awk -F, -v form="$form" '
      ($2 == "profile" || $2 == "difference") && $13 != "" {
        print form "," $2 "," $11 "," $12 "," $13 }' "$job/groups.csv")
    rows+=$'\n'
  done
  printf '%s' "$rows" >"$job.rows"
  rm -rf "$job"
}
export -f one_seed
export build work

printf '\n%8s %6s %-11s %8s %6s %-14s %8s %6s %6s %-14s\n' records error form profile "p<.05" \
  "95% interval" chi2/df diff "p<.05" "95% interval"
for records in ${records_wanted//,/ }; do
  for error in ${errors_wanted//,/ }; do
    echo "Running $seeds seeds of $records records with an error SD of $error ..." >&2
    seq 1 "$seeds" | xargs -P "$parallel" -I{} bash -c "one_seed $records $error {}" || exit 1
    cat "$work"/job-"$records"-"$error"-*.rows >"$work/rows-$records-$error.csv"
    rm -f "$work"/job-"$records"-"$error"-*.rows
    for form in known covariance; do
      awk -F, -v form="$form" -v n="$records" -v e="$error" '
        function interval(k, t,   z, p, centre, half, low, high) {
          if (t == 0) return "-"
          z = 1.96; p = k / t
          centre = (p + z * z / (2 * t)) / (1 + z * z / t)
          half = z * sqrt(p * (1 - p) / t + z * z / (4 * t * t)) / (1 + z * z / t)
          low = centre - half; high = centre + half
          return sprintf("[%.1f, %.1f]", low < 0 ? 0 : 100 * low, high > 1 ? 100 : 100 * high)
        }
        function share(k, t) { return t == 0 ? "-" : sprintf("%.1f%%", 100 * k / t) }
        $1 == form && $2 == "profile" { profiles++; if ($5 < 0.05) rejected++; sum += $4 / $3 }
        $1 == form && $2 == "difference" { differences++; if ($5 < 0.05) differ++ }
        END {
          printf "%8s %6s %-11s %8d %6s %-14s %8s %6d %6s %-14s\n", n, e, form, profiles,
            share(rejected, profiles), interval(rejected, profiles),
            profiles == 0 ? "-" : sprintf("%.3f", sum / profiles), differences,
            share(differ, differences), interval(differ, differences)
        }' "$work/rows-$records-$error.csv"
    done
  done
done
