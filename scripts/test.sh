#!/usr/bin/env bash
# Installs what is missing, builds Skylarcs and runs all its tests with CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SKYLARCS_BUILD_DIR:-$top/build}

"$top/scripts/setup-debian.sh"
"$top/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
