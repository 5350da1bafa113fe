#!/usr/bin/env bash
# Builds the program and its tests twice, as a release build and as a debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test in both, then the tests of
# the R package. With PROFILE_WERROR=ON in the environment (as .ci/run sets it) every compiler
# warning is an error; JOBS sets the parallelism of the builds and the tests (every core by
# default).
#
# What the builds need (the compiler, make, CMake, the Boost headers, GoogleTest) and what some
# tests use (R with testthat, eRm and psychotools; Chromium) are installed first where the
# script may (as root or through sudo; PROFILE_INSTALL=no installs nothing), and named where it
# may not: a missing build package stops the script, a missing optional one skips its tests.
#
# Each build is configured with every setting it needs, whatever an earlier configuration left
# in its cache, and a build that runs no test at all fails the script (ctest --no-tests=error).
#
# With --quick only the release build is made and tested, without the tests labelled "slow"
# (whole runs on every spread of threads, the seeded calibration studies, the trials of files
# cut short, the browser): the check to run while working, before the whole script.
set -euo pipefail
quick=no
if [[ "${1:-}" == "--quick" ]]; then
  quick=yes
elif [[ $# -gt 0 ]]; then
  echo "usage: $0 [--quick]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
source tools/require-packages.sh
require_packages build tests
offer_packages r browser
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
werror=-DPROFILE_WERROR=${PROFILE_WERROR:-OFF}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPROFILE_SANITIZE=OFF -DPROFILE_TESTS=ON \
  "$werror" >/dev/null
cmake --build build -j "$jobs"
if [[ $quick == yes ]]; then
  ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" --label-exclude slow
  exit 0
fi
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPROFILE_SANITIZE=ON -DPROFILE_TESTS=ON \
  "$werror" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"

# The R package's tests, against the release build's program.
bash tools/run-r-tests.sh build/profile-analysis
