#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each of them, all at once, for a
# given number of seconds (default 600), starting from the seeds in tools/fuzz/seeds. The
# corpus each target grows is kept in the build folder and reused by the next run.
#
#   tools/fuzz/run.sh [seconds per target] [target ...]
#
# Targets: free_format layout item_list setup run (all by default; run takes whole jobs and
# starts from the seeds of setup). Environment: CXX (clang++ by
# default), FUZZ_BUILD (the build folder, build-fuzz-clang by default). Exits with status 1 when a
# target reports a finding (a crash, a sanitizer report, a leak, a time-out or running out of
# memory); the input that caused it is left in the build folder as crash-*, leak-*, timeout-*
# or oom-*, and the target's log is shown. Reproduce with: build-fuzz-clang/<target>_fuzz <file>.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then targets=(free_format layout item_list setup run); fi
build=$(realpath -m "${FUZZ_BUILD:-build-fuzz-clang}")
seeds=$(realpath tools/fuzz/seeds)
cxx=${CXX:-clang++}

# The program's own build with the fuzz targets and every library instrumented for them. A
# build folder configured from another source folder (tools/fuzz, once) is configured afresh;
# its corpus stays.
if [[ -f $build/CMakeCache.txt ]] &&
   ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd)" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPROFILE_FUZZ=ON -DPROFILE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target fuzz_targets >/dev/null

declare -A dictionary=([layout]=layout.dict [setup]=setup.dict [run]=setup.dict)
declare -A seedsOf=([run]=setup)
pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/findings/$target"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536
           -print_final_stats=1 -artifact_prefix="$build/findings/$target/")
  if [[ -n "${dictionary[$target]:-}" ]]; then
    options+=(-dict="$(realpath "tools/fuzz/${dictionary[$target]}")")
  fi
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/${target}_fuzz" "${options[@]}" "$corpus" "$seeds/${seedsOf[$target]:-$target}" \
    >"$build/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    last=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$build/$target.log" | tail -n 1 |
           sed -E 's/^#([0-9]+)[^c]*(cov: [0-9]+) (ft: [0-9]+).*/\1 runs, \2, \3/')
    echo "fuzz $target: no finding in ${seconds}s ($last)"
  else
    failed=1
    echo "fuzz $target: FINDING (log $build/$target.log, inputs in $build/findings/$target)"
    tail -n 60 "$build/$target.log"
  fi
done
exit "$failed"
