#!/usr/bin/env bash
# Installs what is missing, builds what it runs and runs the main job.
# Usage: ./run.sh [FILE]          build and start the slicer Stratel (needs a display), opening FILE (a project,
#                                 a model or G-code) when given; without a display, build the headless slicing
#                                 command and slice a sample cube
#        ./run.sh vantor          build, then start the printer host (needs a display)
#        ./run.sh vantor --sim    the same with a simulated printer (scripts/simhost.sh), handed the sliced
#                                 sample cube once it is online; Print in Stratel reaches it too
set -euo pipefail
# The file is named from where the script was started; the script works from its own folder.
file=()
if [ $# -gt 0 ] && [ "$1" != "vantor" ]; then
    file=("$(realpath -m -- "$1")")
fi
cd "$(dirname "$0")"
scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= >/dev/null

# A sample slice: a generated 20 mm cube through the slicing command, in a folder that goes when the script ends.
slice_sample() {
    sample=$(mktemp -d "${TMPDIR:-/tmp}/stratel-sample.XXXXXX")
    trap 'rm -rf "$sample"' EXIT
    cmake --build "$BUILD" --target stratel-genmesh stratel-slice
    "$BUILD/stratel-genmesh" cube "$sample/cube.stl" >/dev/null
    if ! "$BUILD/stratel-slice" "$sample/cube.stl" -o "$sample/cube.gcode" >"$sample/slice.log" 2>&1; then
        echo "Slicing the sample cube failed; the end of its log:" >&2
        tail -n 20 "$sample/slice.log" >&2
        exit 1
    fi
    echo "Sliced a 20 mm cube into $(stat -c %s "$sample/cube.gcode") bytes of G-code."
}

if [ "${1:-}" != "vantor" ]; then
    if [ -n "${DISPLAY:-}" ]; then
        cmake --build "$BUILD" --target Stratel
        exec "$BUILD/Stratel" "${file[@]}"
    fi
    echo "Stratel needs a display and DISPLAY is not set; slicing a sample cube without one instead."
    slice_sample
    echo "./run.sh vantor starts the printer host; ./test.sh runs the tests."
    exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "Vantor needs a display: DISPLAY is not set." >&2
    exit 1
fi
if [ "${2:-}" != "--sim" ]; then
    cmake --build "$BUILD" --target Vantor
    exec "$BUILD/Vantor"
fi
cmake --build "$BUILD" --target Vantor printersim
slice_sample
scripts/simhost.sh "$BUILD" "$sample/cube.gcode"
