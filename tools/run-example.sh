#!/usr/bin/env bash
# Builds the program and the job simulator and runs the bundled example job (the knowledge quiz
# under model code 1). The report is written to examples/knowledge-quiz/report-rasch.txt; the
# program is build-example/profile-analysis, the simulator build-example/simulate.
#
# What the build needs (the compiler, make, CMake, the Boost headers) is installed first where
# the script may (as root or through sudo; PROFILE_INSTALL=no installs nothing), and named where
# it may not. JOBS sets the build's parallelism (every core by default).
#
# The program is built without its tests in a build folder of its own, build-example/, so that
# the example needs no GoogleTest and the settings of build/ (the tests' release build) stay as
# tools/run-tests.sh sets them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/require-packages.sh
require_packages build
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release -DPROFILE_SANITIZE=OFF \
  -DPROFILE_TESTS=OFF >/dev/null
cmake --build build-example -j "$jobs" --target profile-analysis simulate
cd examples/knowledge-quiz
../../build-example/profile-analysis rasch.job
echo "Report written to examples/knowledge-quiz/report-rasch.txt"
echo "The program is build-example/profile-analysis, the simulator build-example/simulate"
