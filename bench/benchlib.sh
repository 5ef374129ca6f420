# shellcheck shell=bash disable=SC2034 # the settings are read by the scripts that source this
# Shared by the whole-command benchmark scripts: build, test models, matched settings, timed runs.
# Sourced, not run. Expects ROOT set and `set -euo pipefail` in the caller.

BUILD_DIR=${BUILD_DIR:-$ROOT/build}
THREADS=${THREADS:-$(nproc)}
RUNS=${RUNS:-1}
case "$THREADS$RUNS" in *[!0-9]*) echo "THREADS and RUNS must be positive integers" >&2; exit 2 ;; esac
if [ "$THREADS" -lt 1 ] || [ "$RUNS" -lt 1 ]; then
    echo "THREADS and RUNS must be at least 1" >&2
    exit 2
fi

# The settings every slicer gets: 0.2 mm layers (the first too), 0.4 mm lines, 1.75 mm filament, 20 % grid
# infill, 2 walls, 3 solid layers top and bottom, no skirt or brim, a 200 mm cube of a bed. Supports only on
# the models named in SUPPORTED, generated under overhangs steeper than SUPPORT_ANGLE degrees; ours are
# columns of SUPPORT_SPACING mm at twice that pitch.
LAYER=0.2
WIDTH=0.4
FILAMENT=1.75
INFILL=20
WALLS=2
SOLID=3
BED=200
SUPPORTED=" overhang "
SUPPORT_ANGLE=45
SUPPORT_SPACING=2

# Configures the build folder and builds the given targets.
build_targets() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja >/dev/null
    ninja -C "$BUILD_DIR" "$@" >/dev/null
}

# True when the build knows the target (tools/slice.cpp may not exist yet).
has_target() {
    # Not grep -q: its early exit would fail ninja with SIGPIPE under pipefail.
    ninja -C "$BUILD_DIR" -t targets all | grep "^$1:" >/dev/null
}

# The models that are real meshes from Debian's packages rather than generated ones.
REAL_MODELS=" engine robot "

# Writes the models named in the remaining arguments as DIR/NAME.stl: generated ones by stratel-genmesh, real
# meshes copied from the folder real_meshes fills.
gen_models() {
    local dir=$1 m
    shift
    for m in "$@"; do
        if [[ $REAL_MODELS == *" $m "* ]]; then
            real_meshes "$BUILD_DIR/bench-meshes"
            cp "$BUILD_DIR/bench-meshes/$m.stl" "$dir/$m.stl"
        else
            "$BUILD_DIR/stratel-genmesh" "$m" "$dir/$m.stl" >/dev/null
        fi
    done
}

# Unpacks the Debian package named $1 into the folder $2 (once), updating the package lists when the download
# fails on stale ones.
unpack_package() {
    local name=$1 dir=$2 tmp sudo=
    [ -d "$dir/usr" ] && return
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    tmp=$(mktemp -d)
    if ! (cd "$tmp" && apt-get download "$name" >/dev/null 2>&1); then
        $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
        (cd "$tmp" && apt-get download "$name" >/dev/null 2>&1)
    fi
    mkdir -p "$dir"
    dpkg-deb -x "$tmp"/"${name}"_*.deb "$dir"
    rm -rf "$tmp"
}

# Makes the real meshes in the folder $1 once, in the frame of the generated models (centred on the Z axis,
# standing on z = 0), as binary STL that every slicer reads the same:
#   engine.stl  a two-cylinder engine from a CAD model (121,496 triangles, many touching and overlapping parts),
#               assimp's glTF test model converted by assimp, scaled to 180 mm along its longest side;
#   robot.stl   Cura's robot figurine (187,974 triangles, 26 x 15 x 34 mm, kept at its size).
real_meshes() {
    local dir=$1 src=$1/src
    [ -f "$dir/engine.stl" ] && [ -f "$dir/robot.stl" ] && return
    mkdir -p "$src"
    if [ ! -f "$dir/engine.stl" ]; then
        assimp export /usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb \
            "$src/engine.stl" >/dev/null
        "$BUILD_DIR/stratel-genmesh" fit "$src/engine.stl" "$dir/engine.stl" --size 180 >/dev/null
    fi
    if [ ! -f "$dir/robot.stl" ]; then
        unpack_package cura "$src/cura"
        "$BUILD_DIR/stratel-genmesh" fit "$src/cura/usr/share/cura/resources/meshes/UltimakerRobot_support.stl" \
            "$dir/robot.stl" --size 180 >/dev/null
    fi
    rm -rf "$src"
}

# Our parameter file with the matched settings; everything else keeps its default. Our infill density is
# that of each family of lines (their spacing is the width over the density), the peers' that of the whole
# pattern, so the square grid (InfillType 2, two families) gets half the peers' figure.
write_our_params() {
    cat >"$1" <<EOF
{"LayerHeight": $LAYER, "FirstLayerHeight": $LAYER, "ExtrusionWidth": $WIDTH, "FilamentDiameter": $FILAMENT,
 "InfillType": 2, "InfillDensity": $(awk "BEGIN { print $INFILL / 200 }"), "VShellCnt": $WALLS,
 "HShellCnt": $SOLID, "SkirtEnable": false, "BrimEnable": false, "RaftEnable": false}
EOF
}

# The first THREADS processors this process may run on, as a taskset list, so that slicers without a
# thread option (PrusaSlicer sizes its pool by the processors it may use) get the same count.
cpu_list() {
    local allowed parts cpus=() part a b i
    allowed=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
    IFS=, read -ra parts <<<"$allowed"
    for part in "${parts[@]}"; do
        a=${part%-*}
        b=${part#*-}
        for ((i = a; i <= b; i++)); do cpus+=("$i"); done
    done
    local n=$((THREADS < ${#cpus[@]} ? THREADS : ${#cpus[@]}))
    local IFS=,
    echo "${cpus[*]:0:n}"
}

# Runs a command RUNS times on the chosen processors with its output going to LOG; sets WALL (fastest run,
# seconds) and PEAK_KB (largest resident set). Returns the command's status of the first failing run.
timed_run() {
    local log=$1 tfile r w kb
    shift
    tfile=$(mktemp)
    WALL=
    PEAK_KB=0
    for ((r = 0; r < RUNS; r++)); do
        if ! /usr/bin/time -f "%e %M" -o "$tfile" taskset -c "$(cpu_list)" "$@" >"$log" 2>&1; then
            rm -f "$tfile"
            return 1
        fi
        read -r w kb < <(tail -n 1 "$tfile")
        if [ -z "$WALL" ] || awk "BEGIN { exit !($w < $WALL) }"; then WALL=$w; fi
        [ "$kb" -gt "$PEAK_KB" ] && PEAK_KB=$kb
    done
    rm -f "$tfile"
}
