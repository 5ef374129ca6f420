#!/usr/bin/env bash
# Installs what is missing, builds and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$BUILD"
echo
echo "Built in $BUILD/: the libraries, their tests and benchmarks, and the headless tools (stratel-slice,"
echo "stratel-slicerun, stratel-genmesh)."

# A sample slice: a generated 20 mm cube through the slicing command, in a folder that goes when the script ends.
sample=$(mktemp -d "${TMPDIR:-/tmp}/stratel-sample.XXXXXX")
trap 'rm -rf "$sample"' EXIT
"$BUILD/stratel-genmesh" cube "$sample/cube.stl" >/dev/null
if ! "$BUILD/stratel-slice" "$sample/cube.stl" -o "$sample/cube.gcode" >"$sample/slice.log" 2>&1; then
    echo "Slicing the sample cube failed; the end of its log:" >&2
    tail -n 20 "$sample/slice.log" >&2
    exit 1
fi
echo "Sliced a 20 mm cube into $(stat -c %s "$sample/cube.gcode") bytes of G-code."
echo "The editor and the printer host programs do not exist yet; ./test.sh runs the tests."
