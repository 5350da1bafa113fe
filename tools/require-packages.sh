#!/usr/bin/env bash
# Sourced by tools/run-example.sh and tools/run-tests.sh: checks, before anything is configured,
# that the tools a build needs are installed, and names the Debian package of each one that is
# missing, so that a fresh machine says what to install instead of failing deep inside CMake.
#
#     source tools/require-packages.sh
#     require_packages build          # compiler, make, CMake and the Boost headers
#     require_packages build tests    # the same and GoogleTest
#
# Returns 1 (after the list of what is missing) when anything is missing.

require_packages() {
  local missing=() what
  for what in "$@"; do
    case $what in
      build)
        command -v g++ >/dev/null 2>&1 || missing+=("g++ (the C++ compiler): package g++")
        command -v make >/dev/null 2>&1 || missing+=("make: package make")
        command -v cmake >/dev/null 2>&1 || missing+=("cmake: package cmake")
        # The Boost headers give the group tests their chi-square distribution.
        [[ -f /usr/include/boost/math/distributions/chi_squared.hpp ]] ||
          missing+=("the Boost headers: package libboost-dev")
        ;;
      tests)
        # GoogleTest is found by CMake's find_package: its headers and its library.
        if ! command -v g++ >/dev/null 2>&1 ||
          ! echo '#include <gtest/gtest.h>' | g++ -std=c++20 -x c++ -fsyntax-only - \
            >/dev/null 2>&1 ||
          [[ $(g++ -print-file-name=libgtest.a) != /* && $(g++ -print-file-name=libgtest.so) != /* ]]; then
          missing+=("GoogleTest (headers and library): package libgtest-dev")
        fi
        ;;
    esac
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "$(basename "$0"): cannot build: missing" >&2
    local line
    for line in "${missing[@]}"; do echo "  - $line" >&2; done
    local packages
    packages=$(printf '%s\n' "${missing[@]}" | sed 's/.*: package //' | tr '\n' ' ')
    echo "Install with: sudo apt-get install ${packages% }" >&2
    return 1
  fi
}
