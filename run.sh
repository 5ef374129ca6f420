#!/usr/bin/env bash
# Installs what is missing, builds and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$BUILD"
echo
echo "Built in $BUILD/: the shared library (common), the geometry engine, their tests and benchmarks."
echo "The slicer and the printer host programs do not exist yet; ./test.sh runs the tests."
