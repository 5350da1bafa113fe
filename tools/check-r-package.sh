#!/usr/bin/env bash
# Builds the R package's source tarball (R CMD build, which copies the program's sources into
# it) and checks it (R CMD check, without the PDF manual), in a temporary folder.
# The check installs the tarball, and so builds the program from the sources in it, and runs
# the package's tests, with PROFILE_ANALYSIS_EXAMPLES naming the bundled example jobs. The
# vignette is built and checked when knitr, rmarkdown and pandoc are installed; without them
# it says so and leaves the vignette out. Without R it says so and skips.
#   bash tools/check-r-package.sh [folder to keep the tarball and the check's folder in]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if ! command -v R >/dev/null 2>&1; then
  echo "SKIPPED the R package check: R is missing"
  exit 0
fi
out=${1:-}
if [[ -z $out ]]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"

build_flags=()
check_flags=(--no-manual)
if ! Rscript -e 'quit(status = !(requireNamespace("knitr", quietly = TRUE) &&
                                 requireNamespace("rmarkdown", quietly = TRUE) &&
                                 rmarkdown::pandoc_available()))' >/dev/null 2>&1; then
  echo "check-r-package: knitr, rmarkdown or pandoc is missing:" \
    "the vignette is neither built nor checked"
  build_flags+=(--no-build-vignettes)
  check_flags+=(--ignore-vignettes)
fi

cd "$out"
R CMD build "${build_flags[@]}" "$repo/r"
tarball=$(ls -t profileanalysis_*.tar.gz | head -1)
PROFILE_ANALYSIS_EXAMPLES="$repo/examples/knowledge-quiz" _R_CHECK_FORCE_SUGGESTS_=false \
  R CMD check "${check_flags[@]}" "$tarball"
