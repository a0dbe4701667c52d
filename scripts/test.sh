#!/usr/bin/env bash
# Installs what is missing, builds Skylarcs and runs all its tests with CTest.
# Then builds the core, its tests and the fuzz targets once more with clang,
# under AddressSanitizer and UndefinedBehaviorSanitizer, into build-asan/ (or
# $SKYLARCS_ASAN_BUILD_DIR), and runs them: the tests in full, each fuzz
# target for a fixed number of runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SKYLARCS_BUILD_DIR:-$top/build}
asan=${SKYLARCS_ASAN_BUILD_DIR:-$top/build-asan}

"$top/scripts/setup-debian.sh"
"$top/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

cmake -S "$top" -B "$asan" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSKYLARCS_SANITIZE=ON -DSKYLARCS_BUILD_FUZZ=ON -DSKYLARCS_BUILD_UI=OFF -DSKYLARCS_BUILD_BENCH=OFF >/dev/null
cmake --build "$asan" -j"$(nproc)"
# Leaks inside libraries outside the project (libdbus) are suppressed; ours fail.
UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$top/tests/lsan.supp ctest --test-dir "$asan" --output-on-failure -j"$(nproc)"
