#!/usr/bin/env bash
# Takes the README's pictures with the suite's own programs on an X server of its own and writes them to docs/:
#   stratel-model.png   Stratel with a generated model in the editor
#   stratel-gcode.png   the same model sliced in the background, on the G-code page
#   stratel-expert.png  the expert slicer dialog
#   vantor-printing.png Vantor printing the sliced model on the simulated printer
# The programs share a fresh home, seeded as after an earlier start so that no first-start question shows, and
# print to the simulated printer (printersim). Needs Xvfb, xdotool and ImageMagick (import, convert). The window
# manager is openbox when it is installed (scripts/deps.sh does not install it); without one the script works the
# same, the windows then opening where they ask to and taking no frames. The pictures are of the windows' insides.
# Usage: scripts/screenshots.sh [OUTDIR]    (OUTDIR defaults to docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
OUT=$(realpath -m "${1:-docs}")
mkdir -p "$OUT"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$BUILD" --target Stratel Vantor printersim stratel-genmesh
BUILD=$(realpath "$BUILD")

work=$(mktemp -d "${TMPDIR:-/tmp}/stratel-shots.XXXXXX")
pids=()
cleanup() {
    exec 3>&-
    # The programs first, the X server last.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# An X server of its own; -noreset keeps it up while no program is connected between the steps.
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start." >&2; exit 1; }
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
export MESA_GLES_VERSION_OVERRIDE=2.0
unset QT_QPA_PLATFORM
if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
fi

# The home $work/$1 with a folder per XDG kind and the program's ($2) settings as an earlier start left them (the
# JSON $3, which the program keeps in an INI file); prints the home's path.
new_home() {
    local home="$work/$1"
    mkdir -p "$home/config/Orvanti" "$home/data" "$home/tmp" "$home/runtime"
    chmod 700 "$home/runtime"
    printf '[General]\niniData="%s"\n' "$(printf '%s' "$3" | sed 's/["\\]/\\&/g')" >"$home/config/Orvanti/$2.conf"
    echo "$home"
}
# Runs the command in the home ($1) in place of the shell: start it with & so that $! is its process.
in_home() {
    local home=$1
    shift
    cd "$home"
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
        TMPDIR="$home/tmp" exec "$@"
}
# The window of the process ($1) whose title matches the expression ($2); waits for it.
window_of() {
    local id
    for _ in $(seq 150); do
        id=$(xdotool search --all --pid "$1" --name "$2" 2>/dev/null | head -n1) || true
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    echo "No window \"$2\" showed." >&2
    exit 1
}
# Waits until the file ($1) holds the text ($2), at most $3 seconds.
wait_for() {
    for _ in $(seq $(($3 * 10))); do
        grep -q -- "$2" "$1" 2>/dev/null && return
        sleep 0.1
    done
    echo "Timed out waiting for \"$2\" in $1." >&2
    exit 1
}
# Activates the window ($1) and presses the keys ($2) in it.
press() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    xdotool key --clearmodifiers "$2"
}
# Screenshots the window ($1) into $OUT/$2: at most 800 px wide, in 256 colours where that is smaller (undithered:
# dots would cost more bytes than they save on the view's gradients).
shoot() {
    sleep "${3:-1}" # the GL view and the window manager settle
    import -window "$1" "$work/shot.png"
    convert "$work/shot.png" -resize '800x>' -strip "$OUT/$2"
    convert "$work/shot.png" -resize '800x>' -strip +dither -colors 256 "PNG8:$work/few.png"
    if [ "$(stat -c %s "$work/few.png")" -lt "$(stat -c %s "$OUT/$2")" ]; then
        mv "$work/few.png" "$OUT/$2"
    fi
    echo "$OUT/$2: $(stat -c %s "$OUT/$2") bytes"
}

# The simulated printer on a pseudo-terminal; it runs until its input, held open here, ends.
mkfifo "$work/printersim.in"
"$BUILD/printersim" --log "$work/printersim.log" <"$work/printersim.in" >"$work/printersim.out" 2>&1 &
pids+=($!)
exec 3>"$work/printersim.in"
wait_for "$work/printersim.out" "^ready " 10
pty=$(sed -n 's/^ready //p' "$work/printersim.out")

# One home for both programs, so that the slicer hands its print to the running host. The host has the
# simulator's terminal as a port added by hand and a firmware server that refuses at once; the slicer's expert
# dialog is the one used last.
home=$(new_home user Vantor "{\"nonPylmarPortNames\": \"$pty\", \"firmwareServer\": \"http://127.0.0.1:1\"}")
new_home user Stratel '{"askForCheckUpdates": 0, "frmSlicerIsSimple": 0}' >/dev/null
"$BUILD/stratel-genmesh" torus "$home/torus.stl" --triangles 20000 >/dev/null

in_home "$home" "$BUILD/Vantor" >"$work/vantor.log" 2>&1 &
vantor_pid=$!
pids+=("$vantor_pid")
vantor=$(window_of $vantor_pid '^Vantor ')
# At the bottom right, clear of the slicer's window and of its dialog at the top left.
xdotool windowmove --sync "$vantor" 940 860
wait_for "$work/printersim.log" "M105" 30 # online once it polls the temperatures

in_home "$home" "$BUILD/Stratel" torus.stl >"$work/stratel.log" 2>&1 &
stratel_pid=$!
pids+=("$stratel_pid")
stratel=$(window_of $stratel_pid '^Stratel .*Project:')
xdotool windowmove --sync "$stratel" 0 0
sleep 3 # the model loaded
# The camera a few wheel steps nearer, so that the model fills more of the view.
xdotool windowactivate --sync "$stratel" 2>/dev/null || xdotool windowraise "$stratel"
eval "$(xdotool getwindowgeometry --shell "$stratel")"
xdotool mousemove --window "$stratel" $((WIDTH / 2)) $((HEIGHT / 2))
for _ in 1 2 3; do xdotool click 4; sleep 0.2; done
shoot "$stratel" stratel-model.png 3 # the camera glides there

# Sliced in the background; the G-code page shows once the slice is done. The layer box, at the left of the page's
# panel that stands centred on the window's bottom edge, is set to a layer halfway up so that the infill shows.
press "$stratel" ctrl+shift+l
wait_for "$work/stratel.log" "bkg slicer 2" 120
window_of $stratel_pid '^Stratel .* GCode:\[' >/dev/null
sleep 1 # the page's panel laid out
xdotool windowactivate --sync "$stratel" 2>/dev/null || xdotool windowraise "$stratel"
xdotool mousemove --window "$stratel" $((WIDTH / 2 - 190)) $((HEIGHT - 112)) click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+a
xdotool type 40
xdotool key Return
shoot "$stratel" stratel-gcode.png 2

# ctrl+l opens the slicer dialog used last; Escape closes it.
press "$stratel" ctrl+l
dialog=$(window_of $stratel_pid '^Slice$')
shoot "$dialog" stratel-expert.png
press "$dialog" Escape

# ctrl+p on the G-code page hands the slice to the host, whose Play (the second button of the printer panel's
# bottom row) starts the print.
press "$stratel" ctrl+p
wait_for "$work/vantor.log" "loading .* on $pty" 30
xdotool windowactivate --sync "$vantor" 2>/dev/null || xdotool windowraise "$vantor"
xdotool mousemove --window "$vantor" 52 118 click 1
wait_for "$work/printersim.log" "M110 S1" 20
sleep 5 # some layers printed
shoot "$vantor" vantor-printing.png
