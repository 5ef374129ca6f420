#!/usr/bin/env bash
# Peak resident memory of stratel-render drawing a large program: 400 layers of 5,000 lines of 50 mm zig-zags
# (2 million lines, about 79 MB), generated here, as a picture of every layer at 1280 x 800.
# Prints the program's size, the peak resident memory, the wall time and the picture's checksum, RUNS times
# (default 1). Needs GNU time (/usr/bin/time) and Xvfb; starts an Xvfb of its own when DISPLAY is not set.
#   bench/render_memory.sh [--layers N] [--lines N]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUNS=${RUNS:-1}
LAYERS=400
LINES=5000
while [ $# -gt 0 ]; do
    case $1 in
    --layers) LAYERS=$2; shift 2 ;;
    --lines) LINES=$2; shift 2 ;;
    *) echo "usage: $0 [--layers N] [--lines N]" >&2; exit 2 ;;
    esac
done

cmake --build "$BUILD_DIR" --target stratel-render >/dev/null
work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Each layer: a move up, then zig-zags 50 mm long, 0.01 mm apart, extruding all along.
program=$work/zigzag.gcode
awk -v layers="$LAYERS" -v lines="$LINES" 'BEGIN {
    print "G21\nG90\nM82\nG28\nG92 E0"
    e = 0
    for (l = 0; l < layers; ++l) {
        printf "G1 Z%.2f F3000\n", 0.2 * (l + 1)
        for (i = 0; i < lines; ++i) {
            e += 1.6
            printf "G1 X%.3f Y%.3f E%.4f\n", (i % 2 ? 125 : 75), 75 + 50 * i / lines, e
        }
    }
}' >"$program"

if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    export DISPLAY=:$(cat "$work/display")
fi
export MESA_GLES_VERSION_OVERRIDE=2.0

echo "program: $(wc -l <"$program") lines, $(($(stat -c %s "$program") / 1000000)) MB"
for _ in $(seq "$RUNS"); do
    /usr/bin/time -f "%M %e" -o "$work/time" "$BUILD_DIR/stratel-render" "$program" -o "$work/out.png"
    read -r kb seconds <"$work/time"
    echo "peak resident $((kb / 1024)) MB, $seconds s, picture $(md5sum <"$work/out.png" | cut -c1-12)"
done
