#!/usr/bin/env bash
# Sourced by tools/run-example.sh, tools/run-tests.sh and .ci/run: finds, before anything is
# configured, the Debian packages a build needs that are missing, installs them where the
# script may (as root, or through sudo), and otherwise names them, so that a fresh machine
# either gets what it needs or says what to install instead of failing deep inside CMake.
#
#     source tools/require-packages.sh
#     require_packages build          # compiler, make, CMake and the Boost headers
#     require_packages build tests    # the same and GoogleTest
#     offer_packages r browser        # optional: R with its test packages, Chromium
#     install_packages clang-format   # the named Debian packages, where the script may
#
# require_packages returns 1 (after the list of what is still missing) when anything is
# missing that could not be installed; offer_packages installs what it can and says what it
# could not, without failing. PROFILE_INSTALL=no in the environment installs nothing (the
# packages are only named).

# Prints the Debian packages of the parts ("build", "tests", "r", "browser", "fuzz") that are
# missing, one per line, each as "package: what it is".
missing_packages() {
  local what
  for what in "$@"; do
    case $what in
      build)
        command -v g++ >/dev/null 2>&1 || echo "g++: the C++ compiler"
        command -v make >/dev/null 2>&1 || echo "make: make"
        command -v cmake >/dev/null 2>&1 || echo "cmake: CMake"
        # The Boost headers give the group tests their chi-square distribution.
        [[ -f /usr/include/boost/math/distributions/chi_squared.hpp ]] ||
          echo "libboost-dev: the Boost headers"
        ;;
      tests)
        # GoogleTest is found by CMake's find_package: its headers and its library.
        if ! command -v g++ >/dev/null 2>&1 ||
          ! echo '#include <gtest/gtest.h>' | g++ -std=c++20 -x c++ -fsyntax-only - \
            >/dev/null 2>&1 ||
          [[ $(g++ -print-file-name=libgtest.a) != /* && $(g++ -print-file-name=libgtest.so) != /* ]]; then
          echo "libgtest-dev: GoogleTest (headers and library)"
        fi
        ;;
      r)
        # The R package's tests: R with testthat, and eRm and psychotools for the converters;
        # survey for the check of the weighted group statistics against its replicate designs.
        if ! command -v Rscript >/dev/null 2>&1; then
          echo "r-base-core: R"
          echo "r-cran-testthat: the R package testthat"
          echo "r-cran-erm: the R package eRm"
          echo "r-cran-psychotools: the R package psychotools"
          echo "r-cran-survey: the R package survey"
        else
          local package
          for package in testthat eRm psychotools survey; do
            Rscript -e "quit(status = !requireNamespace('$package', quietly = TRUE))" \
              >/dev/null 2>&1 ||
              echo "r-cran-${package,,}: the R package $package"
          done
        fi
        ;;
      browser)
        command -v chromium >/dev/null 2>&1 || echo "chromium: the browser of the web page's test"
        ;;
      fuzz)
        command -v clang++ >/dev/null 2>&1 || echo "clang: clang with libFuzzer"
        ;;
      format)
        command -v clang-format >/dev/null 2>&1 || echo "clang-format: clang-format"
        ;;
    esac
  done
}

# Installs the named Debian packages with apt-get, as root or through sudo; returns 1 without
# trying when the script may not (no apt-get, neither root nor sudo, or PROFILE_INSTALL=no).
install_packages() {
  [[ $# -gt 0 ]] || return 0
  [[ ${PROFILE_INSTALL:-yes} != no ]] || return 1
  command -v apt-get >/dev/null 2>&1 || return 1
  local run=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null 2>&1 || return 1
    # Without a terminal to ask for a password, only a sudo that needs none.
    if [[ ! -t 0 ]] && ! sudo -n true 2>/dev/null; then return 1; fi
    run=(sudo)
  fi
  echo "$(basename "$0"): installing $*" >&2
  "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null &&
    "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

# The package names of missing_packages' lines.
package_names() { sed 's/:.*//' | tr '\n' ' ' | sed 's/ $//'; }

# Installs what the groups miss where it may; prints the lines of what is still missing.
install_missing() {
  local missing
  missing=$(missing_packages "$@")
  [[ -z $missing ]] && return 0
  # shellcheck disable=SC2046  # one word per package
  install_packages $(package_names <<<"$missing") || true
  missing_packages "$@"
}

require_packages() {
  local missing
  missing=$(install_missing "$@")
  [[ -z $missing ]] && return 0
  echo "$(basename "$0"): cannot build: missing" >&2
  sed 's/^\([^:]*\): \(.*\)/  - \2: package \1/' <<<"$missing" >&2
  echo "Install with: sudo apt-get install $(package_names <<<"$missing")" >&2
  return 1
}

offer_packages() {
  local missing
  missing=$(install_missing "$@")
  [[ -z $missing ]] && return 0
  echo "$(basename "$0"): not installed (the tests that need them are skipped): $(package_names <<<"$missing")" >&2
}
