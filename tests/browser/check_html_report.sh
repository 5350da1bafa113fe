#!/usr/bin/env bash
# Opens the web page of the knowledge-quiz job (model code 2) in a real headless browser: the
# page must render without a single console message (the page has no script, so any message is
# an error, such as an SVG attribute the browser refuses), show one profile chart and one table
# of profile tests per categorization, one type chart and one table of type count tests per
# categorization of two or three categories, and the groups' ability charts in every
# categorization, and give a screenshot.
#
# Usage: check_html_report.sh PROGRAM SOURCE_DIR [SCREENSHOT]
# The browser is $CHROMIUM, or chromium (or chromium-browser) on the PATH; without one the
# check is skipped (exit status 77). SCREENSHOT, when given, receives the screenshot.
set -euo pipefail

program=$1
source_dir=$2
screenshot=${3:-}

browser=${CHROMIUM:-}
if [[ -z $browser ]]; then
  browser=$(command -v chromium || command -v chromium-browser || true)
fi
if [[ -z $browser || ! -x $browser ]]; then
  echo "no headless browser (set CHROMIUM or install chromium): check skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/examples/knowledge-quiz" "$work/job"
chmod -R u+w "$work/job"

fail() {
  echo "FAILED: $*"
  exit 1
}

# Runs the browser on a page; what it prints goes to $work/log, the page's DOM to stdout.
browse() {
  local sandbox=()
  if [[ $(id -u) -eq 0 ]]; then sandbox=(--no-sandbox); fi
  local profile
  profile=$(mktemp -d "$work/profile.XXXXXX")
  timeout 120 "$browser" --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --hide-scrollbars "${sandbox[@]}" \
    --user-data-dir="$profile" --enable-logging=stderr --v=0 "$@" 2>"$work/log"
}

# The check of console messages must see a fault where there is one.
printf '<!DOCTYPE html><html><body><svg width="9" height="9"><circle cx="nan" cy="4" r="3"/></svg></body></html>' \
  >"$work/faulty.html"
browse --dump-dom "file://$work/faulty.html" >/dev/null || fail "the browser did not run"
grep -q 'CONSOLE' "$work/log" ||
  fail "the browser's log shows no console error for a faulty page: the check cannot work"

(cd "$work/job" && "$program" 2pl.job --html report.html >"$work/out" 2>"$work/err") ||
  fail "the program failed: $(cat "$work/out" "$work/err")"
grep -q ' Program successful.' "$work/err" || fail "the program did not succeed: $(cat "$work/out")"

browse --dump-dom "file://$work/job/report.html" >"$work/dom.html" || fail "the browser did not run"
if grep 'CONSOLE' "$work/log"; then fail "the page gives console messages"; fi

categorizations=$(grep -c '^Categorization [0-9]*:' "$work/job/report-2pl.txt")
classified=$(grep -c '^Contingency tables' "$work/job/report-2pl.txt")
profiles=$(grep -o '<svg class="chart profile-chart"' "$work/dom.html" | wc -l)
types=$(grep -o '<svg class="chart types-chart"' "$work/dom.html" | wc -l)
[[ $categorizations -gt 0 ]] || fail "the report holds no categorization"
[[ $profiles -eq $categorizations ]] ||
  fail "$profiles profile charts for $categorizations categorizations"
[[ $types -eq $classified ]] || fail "$types type charts for $classified contingency tables"
profileTests=$(grep -o '<table class="tests profile-tests"' "$work/dom.html" | wc -l)
typeTests=$(grep -o '<table class="tests type-tests"' "$work/dom.html" | wc -l)
[[ $profileTests -eq $categorizations ]] ||
  fail "$profileTests tables of profile tests for $categorizations categorizations"
[[ $typeTests -eq $classified ]] ||
  fail "$typeTests tables of type count tests for $classified contingency tables"
# The job is of model code 2, whose default, the mixture, draws every group's ability
# distribution in every categorization.
abilities=$(grep -o '<svg class="chart ability-chart"' "$work/dom.html" | wc -l)
[[ $abilities -gt 0 && $((abilities % categorizations)) -eq 0 ]] ||
  fail "$abilities ability charts for $categorizations categorizations"

shot=${screenshot:-$work/screenshot.png}
browse --window-size=1100,3300 --screenshot="$shot" "file://$work/job/report.html" >/dev/null ||
  fail "the browser did not take the screenshot"
[[ -s $shot ]] || fail "no screenshot"
if grep 'CONSOLE' "$work/log"; then fail "the page gives console messages"; fi

echo "page renders without console messages: $profiles profile charts, $types type charts," \
  "$abilities ability charts"
