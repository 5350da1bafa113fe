#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into tools/fuzz/seeds/<target>/: whole jobs made
# from the example in examples/knowledge-quiz and from simulated jobs, the layouts of the
# program's own report lines and record layouts, and number and item list lines.
#
#   tools/fuzz/make_seeds.sh [path of the simulator]
#
# The simulator defaults to the first build*/simulate found. The seeds are kept in the
# repository; run this again after the input formats change.
set -euo pipefail
cd "$(dirname "$0")/../.."
seeds=tools/fuzz/seeds
simulator=${1:-$(ls build*/simulate 2>/dev/null | head -n 1 || true)}
if [[ -z "$simulator" || ! -x "$simulator" ]]; then
  echo "make_seeds.sh: no simulator found; build it first (cmake --build build --target simulate)" >&2
  exit 1
fi
rm -rf "$seeds"
mkdir -p "$seeds"/{setup,layout,free_format,item_list}
separator=$'%%%%'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One setup input: the job with its input files renamed to the names the target writes, the
# label, item and booklet files, and the first data lines.
setup_seed() {  # name job labels items booklets data
  local out="$seeds/setup/$1"
  {
    awk 'NR==6{print "labels.txt";next} NR==7{print "items.txt";next}
         NR==8{print "booklets.txt";next} NR==9{print "data.txt";next} {print}' "$2"
    echo "$separator"; cat "$3"
    echo "$separator"; cat "$4"
    echo "$separator"; cat "$5"
    echo "$separator"; head -n 12 "$6"
  } >"$out"
}

quiz=examples/knowledge-quiz
setup_seed quiz-rasch "$quiz/rasch.job" "$quiz/labels.txt" "$quiz/items-rasch.txt" \
  "$quiz/booklets.txt" "$quiz/responses.dat"
setup_seed quiz-2pl "$quiz/2pl.job" "$quiz/labels.txt" "$quiz/items-2pl.txt" \
  "$quiz/booklets.txt" "$quiz/responses.dat"

# Small simulated jobs covering both models, all layout codes and both ways of giving the
# layout; small so that the fuzzer mutates them quickly.
sim_seed() {  # name options...
  local name=$1
  shift
  "$simulator" --out "$work/$name" --records 12 --booklets 3 --items-per-booklet 10 \
    --blocks-per-booklet 2 "$@" >/dev/null
  local dir="$work/$name"
  setup_seed "sim-$name" "$dir/simulated.job" "$dir/labels.txt" "$dir/items.txt" \
    "$dir/booklets.txt" "$dir/responses.dat"
}
sim_seed model1 --seed 1
sim_seed model2 --seed 2 --model 2 --scale 1.7
sim_seed allitems --seed 3 --layout-code 1
sim_seed listing --seed 4 --layout-code -1 --model 2
sim_seed format --seed 5 --layout format --categorizations 4
sim_seed partial --seed 6 --partial-credit-share 0.6 --max-score 9 --categorizations 1

# Layout inputs: layout text, record, then the control bytes (run-time counts, values).
layout_seed() {  # name text record control-bytes (printf escapes)
  printf '%s\n%s\n' "$2" "$3" >"$seeds/layout/$1"
  printf "$4" >>"$seeds/layout/$1"
}
# three small integers (kind byte 0 mod 4 is an integer of that byte's value)
ints='\x00\x03\x04\x08\x0c'
layout_seed six-numbers '(T1,I3,T4,I2,T6,40I1)' '  1 2101101' "$ints"
layout_seed quiz '(5X,I1,1X,I1,1X,30I1)' '   1 3 1 100100111101001000000111110111' "$ints"
layout_seed columns '(T10,I2,T1,I1,T21,5I2)' '2        10          1 2 3 4 5' "$ints"
layout_seed reals '(F5.2,E12.5,2X,F8.0)' ' 1.25 0.15000E+01    12345' \
  '\x00\x02\x02\x00\x00\x00\x00\x00\x00\xf8\x3f\x02\x00\x00\x00\x00\x00\x00\x24\x40'
layout_seed texts '(A3,1X,A,TL2,A5)' 'abc defghij' '\x00\x02\x1bxyz\x2bhello'
layout_seed runtime '(A16,<>(I8,12X),/,16X,12(F11.2,9X))' 'group' '\x01\x03\x02\x13ab\x00\x04'
layout_seed summary '(/,"Total computation time =",F10.2," seconds.")' '' \
  '\x00\x01\x02\x00\x00\x00\x00\x00\x00\x00\x40'
layout_seed reversion '("all items",<>(3X,I3,11X),3X,I3,8X,I4)' '' '\x01\x02\x04\x04\x08\x0c\x10'
layout_seed keepline '(" Name of Job Definition File (incl. path) = ",$)' '' '\x00\x00'
layout_seed quotes "('it''s',2(I1,'\"'),/,I0.3,TR2,\$)" "1'2" "$ints"
layout_seed listing '(A30,<>I1)' '         1  1 1 0120110' '\x01\x03\x04\x33012345\x04\x08\x0c'

# Free-format inputs: the read count, one control byte per read, then the file text.
free_seed() {  # name control-bytes text
  printf "$2" >"$seeds/free_format/$1"
  printf '%s' "$3" >>"$seeds/free_format/$1"
}
free_seed job-line1 '\x01\x0d\x08' $'3 45 3 1 0 1.0\n2 3 4\n'
free_seed nulls '\x00\x04' $'1,,3 , ,5\n'
free_seed repeats '\x02\x05\x83\x18' $'2*0 3*\n1.5D3 -2e-4 7 +8\n'
free_seed slash '\x01\x47\x02' $'5/ 6\n7 8\n'
free_seed lines '\x03\xc2\x03\xc1\x01' $'  two blanks, a name\r\n1\n2\n3\n\nlast\n'
free_seed item-record '\x00\x3f' $' 1 1 1 1.025024266787 0.0 0.955365940367 1 1 1\n'
free_seed bad '\x01\x07\x03' $'1 2 x3\n99999 1\n'

# Item list inputs: the number of items (two bytes, little-endian), then a booklet line.
list_seed() {  # name count-bytes line
  printf "$2" >"$seeds/item_list/$1"
  printf '%s' "$3" >>"$seeds/item_list/$1"
}
list_seed ranges '\x2d\x00' '1-6 10-15 19-24 28-33 37-42'
list_seed commas '\x2d\x00' '4-9, 13-18, 22-27, 31-36, 40-45'
list_seed comment '\x2d\x00' '1-3 7-12 16-21 25-30 34-39 43-45 ; blocks A and C'
list_seed mixed '\x0e\x00' '1 2 3 , 7 10-12 ; old list 4 5'
list_seed chained '\x10\x00' '5 - 8-9 12.7 1e1 +3'
list_seed open-range '\x05\x00' '3 4-'
