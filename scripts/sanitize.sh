#!/usr/bin/env bash
# Builds the tree with the address and undefined-behaviour sanitizers in build-asan/ (or BUILD_DIR) and runs every
# test there through ./test.sh, which gives the leak checker the suppressions of the system libraries.
# Extra arguments go to ctest (for example: scripts/sanitize.sh -R SliceCommand).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
export BUILD_DIR=${BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE= -DSANITIZE=ON >/dev/null
exec ./test.sh "$@"
