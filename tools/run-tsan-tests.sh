#!/usr/bin/env bash
# Builds the program and its tests with ThreadSanitizer in build-tsan and runs every test: the
# data pass runs on several threads in every run of the program, so every test that runs the
# program checks it. A race ends the process that has it (halt_on_error), and so fails its
# test. With PROFILE_WERROR=ON in the environment (as .ci/run sets it) every compiler warning
# is an error; JOBS sets the parallelism (every core by default). As in tools/run-tests.sh, a
# build that runs no test at all fails the script (ctest --no-tests=error).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/require-packages.sh
require_packages build tests
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
werror=-DPROFILE_WERROR=${PROFILE_WERROR:-OFF}

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROFILE_TSAN=ON "$werror" >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs"
