#!/usr/bin/env bash
# Configure, build and run every test. Usage: scripts/test.sh [--no-test] [build-dir] [extra cmake args...]
# (--no-test: configure and build only).
# On a Debian-like machine it first installs what the build needs and what
# the optional tests and benchmarks use, where it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
run_tests=1
if [ "${1:-}" = --no-test ]; then
  run_tests=0
  shift
fi

# Installs Debian packages through apt-get (through sudo when not root),
# reading the package lists again when the first try fails; false when they
# could not be installed.
install_packages() {
  command -v apt-get >/dev/null || return 1
  local apt=(apt-get)
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || return 1
    apt=(sudo -n apt-get)
  fi
  "${apt[@]}" install -y -q "$@" >/dev/null 2>&1 && return 0
  "${apt[@]}" update -q >/dev/null 2>&1 && "${apt[@]}" install -y -q "$@" >/dev/null 2>&1
}

# What the build needs: CMake, Ninja, a C++20 compiler and GoogleTest.
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v c++ >/dev/null || command -v g++ >/dev/null || need+=(g++)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
if [ ${#need[@]} -gt 0 ]; then
  install_packages "${need[@]}" || echo "test.sh: ${need[*]} could not be installed; the build needs them"
fi
# The benchmarks use Google Benchmark; without it they are not built.
if ! [ -e /usr/include/benchmark/benchmark.h ]; then
  install_packages libbenchmark-dev || echo "test.sh: libbenchmark-dev could not be installed; the benchmarks are not built"
fi
# rexhost is linked by lld where it is found, the functions a releasing call
# runs laid out first (ds/src/CMakeLists.txt); the default linker builds it
# where lld is missing.
if ! command -v ld.lld >/dev/null; then
  install_packages lld || echo "test.sh: lld could not be installed; rexhost is linked as usual"
fi
# The differential test and the benchmark use PCRE2 from the system packages;
# both say they are skipped where it cannot be installed.
if ! [ -e /usr/include/pcre2.h ]; then
  install_packages libpcre2-dev || \
   echo "test.sh: libpcre2-dev could not be installed; the differential test and the benchmark skip it"
fi
# The engine's benchmark runs beside RE2 too, and skips it where it is absent.
if ! [ -e /usr/include/re2/re2.h ]; then
  install_packages libre2-dev || echo "test.sh: libre2-dev could not be installed; the engine's benchmark skips RE2"
fi
# The generated tables (the grammar's, the case tables, the power routine's
# reference results) are made again by their generators in scripts/, which
# python3 runs, and compared with the committed ones; each of those tests is
# reported as skipped where python3 is missing.
if ! command -v python3 >/dev/null; then
  install_packages python3 || echo "test.sh: python3 could not be installed; the generated-table tests skip"
fi
# The grammar's generator needs byacc too; its test skips without it.
if ! command -v byacc >/dev/null; then
  install_packages byacc || echo "test.sh: byacc could not be installed; the grammar's regeneration test skips"
fi
# The power routine's generator needs a Java runtime, which is not installed
# here (a large package for one table): its test skips where none is.
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DPRX_WERROR=ON "$@" >/dev/null
cmake --build "$dir"
if [ "$run_tests" = 1 ]; then
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
fi
