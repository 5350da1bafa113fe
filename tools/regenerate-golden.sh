#!/usr/bin/env bash
# Writes the kept reports in tests/driver/golden/ again from their jobs, the way the golden test
# (tests/driver/report_golden_test.cpp) makes the reports it compares with them: the program is
# run on a copy of the job's folder, and its report, with LF line ends instead of CR LF, becomes
# the kept report. Run it after a change that is meant to change a report, and read the change
# with git diff before committing it.
#
#     tools/regenerate-golden.sh              # builds the release build in build/ and uses it
#     tools/regenerate-golden.sh PROGRAM      # uses the program given
#
# The computation time and the file creation date differ from run to run, and the test compares
# only their form; the script keeps those two lines of the kept report as they are, so that the
# diff shows nothing but real changes. A run that does not end with " Program successful." with
# nothing on the console but its warnings stops the script, with the run's console text, before
# any file is changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
golden=$root/tests/driver/golden

# The jobs, as in the golden test: folder below the root, job definition file, the report file
# the job names, the kept report below tests/driver/golden, and the options of the run (the
# rest of the line, none when empty).
cases=(
  "examples/knowledge-quiz rasch.job report-rasch.txt knowledge-quiz-rasch.txt"
  "examples/knowledge-quiz 2pl.job report-2pl.txt knowledge-quiz-2pl.txt --model2-expectations ability-zero"
  "examples/knowledge-quiz 2pl.job report-2pl.txt knowledge-quiz-2pl-warm-grid.txt --model2-expectations warm-grid"
  "examples/knowledge-quiz 2pl.job report-2pl.txt knowledge-quiz-2pl-mixture.txt --model2-expectations mixture"
  "tests/driver/golden/edges edges.job report.txt edges.txt"
  "tests/driver/golden/edges edges-2pl.job report-2pl.txt edges-2pl.txt --model2-expectations ability-zero"
  "tests/driver/golden/edges edges-2pl.job report-2pl.txt edges-2pl-warm-grid.txt --model2-expectations warm-grid"
  "tests/driver/golden/edges edges-2pl.job report-2pl.txt edges-2pl-mixture.txt --model2-expectations mixture"
  "tests/driver/golden/edges edges-2pl.job report-2pl.txt edges-2pl-mixture-normal.txt --ability-distribution normal"
  "tests/driver/golden/model2 model2.job report.txt model2-warm-grid.txt --model2-expectations warm-grid"
  "tests/driver/golden/model2 model2.job report.txt model2-mixture.txt"
  "tests/driver/golden/model2 model2.job report.txt model2-mixture-normal.txt --model2-expectations mixture --ability-distribution normal"
)

# Both lists must name the same reports.
known=" "
for entry in "${cases[@]}"; do
  read -r _ _ _ kept _ <<<"$entry"
  known+="$kept "
  if ! grep -q "\"$kept\"" "$root/tests/driver/report_golden_test.cpp"; then
    echo "regenerate-golden.sh: the golden test does not name $kept" >&2
    exit 1
  fi
done
for file in "$golden"/*.txt; do
  if [[ $known != *" $(basename "$file") "* ]]; then
    echo "regenerate-golden.sh: $(basename "$file") has no job here; add it to the list" >&2
    exit 1
  fi
done

program=${1:-}
if [[ -z $program ]]; then
  echo "Building the release build in $root/build ..." >&2
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 2)" --target profile-analysis \
    >/dev/null
  program=$root/build/profile-analysis
fi
program=$(realpath "$program")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every report first, into the work folder; the kept reports change only when all runs succeed.
for entry in "${cases[@]}"; do
  read -r folder job report kept options <<<"$entry"
  rm -rf "$work/job"
  cp -R "$root/$folder" "$work/job"
  status=0
  # shellcheck disable=SC2086  # the options are words
  (cd "$work/job" && "$program" "$job" $options </dev/null >"$work/stdout" 2>"$work/stderr") ||
    status=$?
  # Standard output holds the warnings only: " ***WARNING" lines, each with a line beneath it.
  if [[ $status -ne 0 || $(cat "$work/stderr") != $' Program successful.\r' ]] ||
    ! awk 'NR % 2 == 1 && !/^ \*\*\*WARNING/ { bad = 1 } NR % 2 == 0 && !/^    / { bad = 1 }
           END { exit bad || NR % 2 }' "$work/stdout"
  then
    echo "regenerate-golden.sh: $folder/$job $options did not succeed (exit status $status):" >&2
    cat "$work/stdout" "$work/stderr" >&2
    exit 1
  fi
  sed 's/\r$//' "$work/job/$report" >"$work/$kept.new"
  if [[ -f $golden/$kept ]]; then
    # The time and date lines of the kept report replace those of this run.
    awk -v kept="$golden/$kept" '
      BEGIN {
        while ((getline line < kept) > 0) {
          if (line ~ /^Total computation time =/ && time == "") time = line
          if (line ~ /^File creation date: / && date == "") date = line
        }
      }
      /^Total computation time =/ && time != "" { print time; next }
      /^File creation date: / && date != "" { print date; next }
      { print }
    ' "$work/$kept.new" >"$work/$kept"
  else
    mv "$work/$kept.new" "$work/$kept"
  fi
done

for entry in "${cases[@]}"; do
  read -r _ _ _ kept _ <<<"$entry"
  cp "$work/$kept" "$golden/$kept"
  echo "wrote tests/driver/golden/$kept"
done
