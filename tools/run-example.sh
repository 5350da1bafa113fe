#!/usr/bin/env bash
# Builds the program and runs the bundled example job (the knowledge quiz under model code 1).
# The report is written to examples/knowledge-quiz/report-rasch.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPROFILE_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target profile-analysis
cd examples/knowledge-quiz
../../build/profile-analysis rasch.job
echo "Report written to examples/knowledge-quiz/report-rasch.txt"
