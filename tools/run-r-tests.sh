#!/usr/bin/env bash
# Runs the tests of the R package in r/ against a build of the program: installs the package
# into a temporary library (its configure builds the program into it, in build-r/, which is
# kept between runs) and runs its testthat suite, with PROFILE_ANALYSIS naming the program and
# PROFILE_ANALYSIS_EXAMPLES the bundled example jobs. Without R, or without testthat, it says
# so and skips.
#   bash tools/run-r-tests.sh [path of the program, default build/profile-analysis]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/profile-analysis}")

if ! command -v Rscript >/dev/null 2>&1; then
  echo "SKIPPED the R tests: R is missing"
  exit 0
fi
if ! Rscript -e 'quit(status = !requireNamespace("testthat", quietly = TRUE))' >/dev/null 2>&1; then
  echo "SKIPPED the R tests: the R package testthat is missing"
  exit 0
fi

library=$(mktemp -d)
trap 'rm -rf "$library"; rmdir r/tests/testthat/_snaps 2>/dev/null || true' EXIT
if ! PROFILEANALYSIS_BUILD_DIR="$PWD/build-r" R CMD INSTALL --library="$library" r >"$library/install.log" 2>&1; then
  cat "$library/install.log"
  exit 1
fi
PROFILE_ANALYSIS="$program" PROFILE_ANALYSIS_EXAMPLES="$PWD/examples/knowledge-quiz" \
  R_LIBS="$library${R_LIBS:+:$R_LIBS}" Rscript -e '
    library(testthat)
    results <- as.data.frame(test_dir("r/tests/testthat", package = "profileanalysis",
                                      load_package = "installed", reporter = "summary",
                                      stop_on_failure = FALSE))
    failed <- sum(results$failed) + sum(results$error)
    cat(sprintf("R: %d passed, %d failed, %d skipped\n", sum(results$passed), failed,
                sum(results$skipped)))
    quit(status = if (failed > 0) 1 else 0)'
