#!/usr/bin/env bash
# Installs what is missing, builds what it runs and runs the main job.
# Usage: ./run.sh                 build and start the slicer Stratel (needs a display); without a display,
#                                 build the headless slicing command and slice a sample cube
#        ./run.sh vantor          build, then start the printer host (needs a display)
#        ./run.sh vantor --sim    the same with a simulated printer added by hand, in a settings folder of
#                                 its own; the sliced sample cube is handed to it once it is online
set -euo pipefail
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
        exec "$BUILD/Stratel"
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

# The simulated printer on a pseudo-terminal; it runs until its input, held open here, ends.
mkfifo "$sample/printersim.in"
"$BUILD/printersim" --log "$sample/printersim.log" <"$sample/printersim.in" >"$sample/printersim.out" 2>&1 &
sim_pid=$!
exec 3>"$sample/printersim.in"
trap 'exec 3>&-; kill $sim_pid 2>/dev/null || true; rm -rf "$sample"' EXIT
pty=
for _ in $(seq 100); do
    pty=$(sed -n 's/^ready //p' "$sample/printersim.out")
    [ -n "$pty" ] && break
    sleep 0.1
done
if [ -z "$pty" ]; then
    echo "The simulated printer did not start." >&2
    exit 1
fi
# A settings folder of its own: the simulator's terminal as a port added by hand, and a server of its own.
mkdir -p "$sample/config/Orvanti" "$sample/data" "$sample/tmp"
printf '[General]\niniData="{\\"nonPylmarPortNames\\": \\"%s\\"}"\n' "$pty" >"$sample/config/Orvanti/Vantor.conf"
export XDG_CONFIG_HOME="$sample/config" XDG_DATA_HOME="$sample/data" TMPDIR="$sample/tmp"
"$BUILD/Vantor" &
vantor_pid=$!
echo "Vantor runs with a simulated printer on $pty."
# Online once it polls the temperatures; then a second start hands over the cube.
for _ in $(seq 300); do
    grep -q "M105" "$sample/printersim.log" 2>/dev/null && break
    sleep 0.1
done
if grep -q "M105" "$sample/printersim.log" 2>/dev/null; then
    "$BUILD/Vantor" "$sample/cube.gcode"
    echo "Handed the sliced cube to it."
fi
wait $vantor_pid
