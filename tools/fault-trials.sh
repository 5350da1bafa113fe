#!/usr/bin/env bash
# Fault trials of the files a run writes: what a run leaves when a link among the output names
# is swapped while it works, when it is killed at any moment or at its renames, when the disk
# fills up or a file-size limit is reached, and with names of 255 bytes.
#
#     tools/fault-trials.sh [--short] [PROGRAM [SIMULATOR]]
#
# PROGRAM and SIMULATOR default to build/profile-analysis and build/simulate. Without --short
# every trial is run FAULT_TRIAL_RUNS times (200 unless set) on a job of 20000 records, which
# takes some minutes; --short runs each a few times on a small job, in a few seconds (the tests
# run it so). The counts go to standard output, one line per trial; every outcome that breaks a
# rule is printed as "FAULT: ..." and makes the exit status 1.
#
# The rules: no trial may change the data file (its checksum) or leave it anything but a plain
# file; a run either ends with " Program successful." and every output new and whole, or with
# a " ***Error" line and every output as it was before the run; a killed run leaves every
# output old or new (a mixture only when killed between two renames at the very end), and after
# the next run in the folder no temporary file of the program is left.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
short=0
if [[ ${1-} == --short ]]; then
  short=1
  shift
fi
program=$(realpath "${1:-$root/build/profile-analysis}")
simulator=$(realpath "${2:-$root/build/simulate}")
runs=${FAULT_TRIAL_RUNS:-200}
records=20000
if ((short)); then
  runs=3
  records=1000
fi
for tool in "$program" "$simulator"; do
  [[ -x $tool ]] || { echo "no program $tool (build it first)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fault-trials.XXXXXX")
mounted=""
cleanup() {
  [[ -n $mounted ]] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

faults=0
fault() {
  echo "FAULT: $*"
  faults=$((faults + 1))
}

"$simulator" --out "$work/job" --seed 11 --records "$records" --layout-code -1 >/dev/null ||
  { echo "the simulator failed" >&2; exit 2; }
data_sum=$(sha256sum <"$work/job/responses.dat")
outputs=(report.txt TEMP.DAT persons.csv page.html groups.csv)
all_options=(--persons persons.csv --html page.html --groups groups.csv)

# A fresh run folder with the job and earlier outputs.
fresh_folder() {
  rm -rf "$work/run"
  cp -r "$work/job" "$work/run"
  local name
  for name in "${outputs[@]}"; do echo "earlier $name" >"$work/run/$name"; done
}

require_data_unchanged() {
  local where=$1
  if [[ -L $work/run/responses.dat || ! -f $work/run/responses.dat ]]; then
    fault "$where: the data file is no longer a plain file"
    cp "$work/job/responses.dat" "$work/run/responses.dat"
  elif [[ $(sha256sum <"$work/run/responses.dat") != "$data_sum" ]]; then
    fault "$where: the data file changed"
    cp "$work/job/responses.dat" "$work/run/responses.dat"
  fi
}

temporaries() {
  find "$work/run" ${mounted:+"$mounted"} -maxdepth 1 -name '.profile-analysis-*' | wc -l
}

# "old", "new" or "mixed": the outputs as the earlier run left them, all written anew, or some
# of each.
outputs_state() {
  local old=0 new=0 name
  for name in "${outputs[@]}"; do
    if [[ $(cat "$work/run/$name" 2>/dev/null) == "earlier $name" ]]; then
      old=$((old + 1))
    else
      new=$((new + 1))
    fi
  done
  if ((new == 0)); then echo old; elif ((old == 0)); then echo new; else echo mixed; fi
}

# A whole new output: the report and the page end as they end, the CSV files hold rows.
whole() {
  local file=$1
  case $file in
    *.html) [[ $(tail -c 9 "$file") == $'</html>\r' ]] ;;
    *.csv | *.DAT | *.dat) [[ $(wc -l <"$file") -gt 1 ]] ;;
    *) grep -q "File creation" "$file" ;;
  esac
}

run_program() { (cd "$work/run" && "$program" "$@" >stdout.run 2>stderr.run); }

# 1. A link among the output names swapped between a free name and the data file every
# millisecond while the program runs.
swap_trial() {
  local kind=$1 link=$2 free=$3
  shift 3
  local succeeded=0 refused=0 run status
  for ((run = 0; run < runs; run++)); do
    fresh_folder
    rm -f "$work/run/$link"
    ln -s "$free" "$work/run/$link"
    python3 - "$work/run/$link" "$free" responses.dat "$work/run/stop.swap" <<'EOF' &
import os, sys, time
link, free, data, stop = sys.argv[1:]
spare = link + ".swap"
turn = 0
while not os.path.exists(stop):
    if os.path.lexists(spare):
        os.remove(spare)
    os.symlink(data if turn % 2 else free, spare)
    os.replace(spare, link)
    if turn == 0:
        open(stop + ".started", "w").close()
    turn += 1
    time.sleep(0.001)
EOF
    local swapper=$!
    while [[ ! -e $work/run/stop.swap.started ]]; do sleep 0.001; done
    run_program simulated.job "$@"
    status=$?
    touch "$work/run/stop.swap"
    wait "$swapper"
    require_data_unchanged "swap $kind, run $run"
    if ((status == 0)); then
      succeeded=$((succeeded + 1))
      whole "$work/run/$free" || fault "swap $kind, run $run: success without a whole $free"
    elif ((status == 1)) && grep -q '^ \*\*\*Error' "$work/run/stdout.run"; then
      refused=$((refused + 1))
    else
      fault "swap $kind, run $run: exit status $status"
    fi
    (($(temporaries) == 0)) || fault "swap $kind, run $run: temporary files left"
  done
  echo "link swaps, $kind: $runs runs, $succeeded succeeded (output where the link led), $refused ended with an error, data file unchanged"
}

# 2. SIGKILL at a random moment of a run; the next run must leave no temporary file.
kill_trial() {
  local mode=$1
  local -a environment=()
  [[ $mode == named ]] && environment=(PROFILE_NAMED_TEMPORARIES=1)
  fresh_folder
  local started ended
  started=$(date +%s%N)
  (cd "$work/run" && env "${environment[@]}" "$program" simulated.job "${all_options[@]}" \
    >/dev/null 2>&1)
  ended=$(date +%s%N)
  local span=$(((ended - started) / 1000)) # microseconds
  local old=0 new=0 mixed=0 left=0 run
  for ((run = 0; run < runs; run++)); do
    fresh_folder
    (cd "$work/run" && exec env "${environment[@]}" "$program" simulated.job "${all_options[@]}" \
      >/dev/null 2>&1) &
    local pid=$!
    sleep "$(awk -v span="$span" -v r="$RANDOM" 'BEGIN { printf "%.6f", r / 32768 * span * 1.1 / 1e6 }')"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    require_data_unchanged "kill ($mode), run $run"
    case $(outputs_state) in
      old) old=$((old + 1)) ;;
      new) new=$((new + 1)) ;;
      mixed) mixed=$((mixed + 1)) ;;
    esac
    (($(temporaries) > 0)) && left=$((left + 1))
    (cd "$work/run" && env "${environment[@]}" "$program" simulated.job >/dev/null 2>&1) ||
      fault "kill ($mode), run $run: the next run failed"
    (($(temporaries) == 0)) || fault "kill ($mode), run $run: temporary files after the next run"
  done
  echo "random kills, $mode temporary files: $runs runs within $((span / 1000)) ms, $old left every output old, $new every output new, $mixed a mixture; $left left temporary files, none after the next run"
}

# 3. SIGKILL at the n-th rename of the end (strace's fault injection).
rename_trial() {
  if ! strace -o /dev/null true >/dev/null 2>&1; then
    echo "kills at the renames: skipped (no strace)"
    return
  fi
  local count=${#outputs[@]} at name
  local renames=renameat,renameat2,rename
  for ((at = 1; at <= count; at++)); do
    fresh_folder
    ( (cd "$work/run" && strace -f -qq -o /dev/null -e trace=$renames \
      -e inject=$renames:error=EIO:signal=SIGKILL:when=$at \
      "$program" simulated.job "${all_options[@]}" >/dev/null 2>&1)) 2>/dev/null
    require_data_unchanged "kill at rename $at"
    local index=0
    for name in "${outputs[@]}"; do
      local is_old=0
      [[ $(cat "$work/run/$name") == "earlier $name" ]] && is_old=1
      if ((index < at - 1 && is_old)) || ((index >= at - 1 && !is_old)); then
        fault "kill at rename $at: $name is not as the renames before it leave it"
      fi
      index=$((index + 1))
    done
    run_program simulated.job || fault "kill at rename $at: the next run failed"
    (($(temporaries) == 0)) || fault "kill at rename $at: temporary files after the next run"
  done
  echo "kills at the renames: $count runs, one killed at each rename; the outputs before it new, the others old, no temporary file after the next run"
}

# A run that must end with an error and leave every output old. $1 names the trial.
require_abort() {
  local what=$1 status=$2
  require_data_unchanged "$what"
  if ((status != 1)) || ! grep -q '^ \*\*\*Error' "$work/run/stdout.run"; then
    fault "$what: exit status $status without an error line"
  fi
  [[ $(outputs_state) == old ]] || fault "$what: outputs changed"
  (($(temporaries) == 0)) || fault "$what: temporary files left"
}

# 4. A file-size limit (ulimit -f, in KiB) that one output or another goes beyond.
limit_trial() {
  local limits=(1 16 64 256 1024 65536) limit failed=0 passed=0
  for limit in "${limits[@]}"; do
    fresh_folder
    (cd "$work/run" && ulimit -f "$limit" &&
      "$program" simulated.job "${all_options[@]}" >stdout.run 2>stderr.run)
    local status=$?
    if ((status == 0)); then
      passed=$((passed + 1))
      [[ $(outputs_state) == new ]] || fault "ulimit -f $limit: success without every output new"
    else
      failed=$((failed + 1))
      require_abort "ulimit -f $limit" "$status"
    fi
  done
  echo "file-size limits: ${#limits[@]} limits, $failed ended with \"error while writing\" and every output old, $passed fitted"
}

# 5. A full disk: the outputs on a small file system, where the machine lets one be mounted.
disk_trial() {
  mkdir -p "$work/small"
  if ! mount -t tmpfs -o size=64k tmpfs "$work/small" 2>/dev/null; then
    echo "full disk: skipped (no small file system can be mounted here)"
    return
  fi
  mounted=$work/small
  local sizes=(16k 64k 1m 4m 16m 64m) size failed=0 passed=0
  for size in "${sizes[@]}"; do
    fresh_folder
    mount -o remount,size=$size "$mounted"
    rm -rf "${mounted:?}"/*
    local name
    for name in persons.csv page.html groups.csv; do
      rm -f "$work/run/$name"
      echo "earlier $name" >"$mounted/$name"
      ln -s "$mounted/$name" "$work/run/$name"
    done
    run_program simulated.job "${all_options[@]}"
    local status=$?
    if ((status == 0)); then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      require_abort "full disk of $size" "$status"
    fi
  done
  umount "$mounted"
  mounted=""
  echo "full disk: ${#sizes[@]} sizes of the file system, $failed ended with an error and every output old, $passed fitted"
}

# 6. Names of 255 bytes, with unnamed and with named temporary files.
long_name_trial() {
  local long report mode
  long=$(printf 'p%.0s' $(seq 1 250)).html
  report=$(printf 'r%.0s' $(seq 1 255))
  for mode in unnamed named; do
    fresh_folder
    sed -i "s/^report.txt\$/$report/" "$work/run/simulated.job"
    local -a environment=()
    [[ $mode == named ]] && environment=(PROFILE_NAMED_TEMPORARIES=1)
    (cd "$work/run" && env "${environment[@]}" "$program" simulated.job --html "$long" \
      >stdout.run 2>stderr.run) || fault "names of 255 bytes ($mode): the run failed"
    [[ -s $work/run/$report && -s $work/run/$long ]] ||
      fault "names of 255 bytes ($mode): an output is missing"
    (($(temporaries) == 0)) || fault "names of 255 bytes ($mode): temporary files left"
  done
  echo "names of 255 bytes: 2 runs (unnamed and named temporary files), both succeeded"
}

if ! command -v python3 >/dev/null; then
  echo "link swaps: skipped (no python3 for the swapping loop)"
  swap_trial() { :; }
fi
swap_trial report report.txt free.txt
swap_trial TEMP.DAT TEMP.DAT free.dat
swap_trial --html out.html free.html --html out.html
swap_trial --persons out.csv free.csv --persons out.csv
swap_trial --groups out-groups.csv free-groups.csv --groups out-groups.csv
kill_trial unnamed
kill_trial named
rename_trial
limit_trial
((short)) || disk_trial
long_name_trial
echo "faults: $faults"
((faults == 0))
