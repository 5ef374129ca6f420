#!/usr/bin/env bash
# Golden outputs: slices 24 cases that cover the slicer's main paths and draws a set of pictures with
# stratel-render, with the programs of one build, and writes their SHA256SUMS. Two builds whose sums agree
# print and draw alike, so a change meant to move code only can be checked against the tree before it:
#   scripts/golden.sh build-before out-before && scripts/golden.sh build-after out-after
#   diff out-before/SHA256SUMS out-after/SHA256SUMS
# Usage: scripts/golden.sh BUILD_DIR OUT_DIR
# BUILD_DIR needs the targets stratel-genmesh, stratel-slice, stratel-slicerun (which stratel-slice runs) and
# stratel-render (the built-in projects come with stratel-render's resources). The pictures need an X server with
# OpenGL ES 2.0: without DISPLAY the script starts an Xvfb of its own. Everything runs in a fresh home, so nothing
# of the user's settings reaches the output.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: scripts/golden.sh BUILD_DIR OUT_DIR" >&2
    exit 2
fi
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
for tool in stratel-genmesh stratel-slice stratel-slicerun stratel-render; do
    [ -x "$build/$tool" ] || { echo "golden.sh: $build/$tool is missing; build it first" >&2; exit 1; }
done
rm -f "$out"/*.gcode "$out"/*.png "$out"/SHA256SUMS

work=$(mktemp -d "${TMPDIR:-/tmp}/stratel-golden.XXXXXX")
xvfb_pid=
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/config" "$work/home/data" "$work/home/runtime" "$work/home/tmp"
chmod 700 "$work/home/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
    XDG_RUNTIME_DIR="$work/home/runtime" TMPDIR="$work/home/tmp" LC_ALL=C
export MESA_GLES_VERSION_OVERRIDE=${MESA_GLES_VERSION_OVERRIDE:-2.0}
unset QT_QPA_PLATFORM
if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "golden.sh: Xvfb did not start" >&2; exit 1; }
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
fi
started=$SECONDS
cd "$work"

# The models: the generated ones, and from them a sphere with holes in its side (open outlines on many layers,
# which the slicer's outline repair closes), a torus 2.2 times its size (176 mm across) and a 5 mm cube (the
# smallest that is not taken as modelled in inches).
genmesh() { "$build/stratel-genmesh" "$@" >/dev/null; }
for model in cube sphere torus tower pegs overhang; do genmesh "$model" "$model.stl"; done
genmesh sphere sphere.obj --triangles 8000
awk '/^f / && ++n % 61 == 0 { next } { print }' sphere.obj >leaky.obj
genmesh torus torus.obj --triangles 20000
awk '$1 == "v" { printf "v %.6f %.6f %.6f\n", $2 * 2.2, $3 * 2.2, $4 * 2.2; next } { print }' torus.obj >large.obj
genmesh fit cube.stl tiny.stl --size 5
cp "$build/resources/gen/welcome.stprj" "$build/resources/gen/testobj.stprj" .
# A preset file under the parameter file of the speeds case: the parameter file wins where both name a setting.
echo '{"DrawSpeed": 70, "TravelSpeed": 120, "HeadTemp": 200}' >speeds.stsp

# name | models | options of stratel-slice | parameters (the members of a JSON object)
while IFS='|' read -r name models options params; do
    name=${name// /}
    [ -n "$name" ] || continue
    if [[ $params =~ [^[:space:]] ]]; then
        echo "{$params}" >"$name.json"
        options="$options --params $name.json"
    fi
    # Word splitting of the models and options is wanted here.
    # shellcheck disable=SC2086
    "$build/stratel-slice" $models -o "$out/$name.gcode" $options >/dev/null 2>"$name.log" ||
        { cat "$name.log" >&2; echo "golden.sh: case $name failed" >&2; exit 1; }
done <<'EOF'
cube                | cube.stl        | |
cube-vector         | cube.stl        | | "UseVectorOffseter": true
torus               | torus.stl       | --threads 1 |
torus-vector        | torus.stl       | | "UseVectorOffseter": true, "HShellCnt": 4, "VShellCnt": 3
infill-none         | sphere.stl      | | "InfillType": 0
infill-lines        | sphere.stl      | | "InfillType": 1, "InfillDensity": 0.2, "InfillAngle": 30, "InfillAngleInc": 90
infill-grid         | sphere.stl      | | "InfillType": 2, "InfillThickness": 2, "InfillDensity": 0.15
tower-concentric    | tower.stl       | | "HShellType": 1, "InfillDensity": 0.25
supports            | overhang.stl    | --supports 2,45 |
supports-vector     | overhang.stl    | --supports 3,30 | "UseVectorOffseter": true
raft                | pegs.stl        | | "SkirtEnable": false, "RaftEnable": true, "RaftOffset": 4
brim                | pegs.stl        | | "SkirtEnable": false, "BrimEnable": true, "BrimCount": 6
skirt               | cube.stl        | | "SkirtOffset": 2, "SkirtMinCount": 3, "SkirtMinLength": 500
shells              | sphere.stl      | | "SkirtEnable": false, "HShellDensity": 0.8, "HShellAngle": 0, "HShellAngleInc": 45, "HShellMinLineLen": 1.5, "VShellOffset": 0.2, "LoopFillOverlap": 1
several             | cube.stl sphere.stl torus.stl pegs.stl | |
welcome-project     | welcome.stprj   | |
testobj-evenodd     | testobj.stprj   | | "PolyFillerAlg": 2
repair              | leaky.obj       | |
repair-vector       | leaky.obj       | | "UseVectorOffseter": true, "PolyFillerAlg": 1
first-layer         | cube.stl        | | "FirstLayerHeight": 0.3, "FirstLayerDrawSpeed": 15, "FirstLayerExtruderSpeedRatio": 110, "InitialLayerCnt": 3, "InitialLayerSpeed": 0.6, "FanFirstLayer": 50, "FanSecondLayer": 120, "FanNthLayer": 255, "FanN": 4
speeds-temps        | torus.stl       | --preset speeds.stsp | "LayerHeight": 0.1, "ExtrusionWidth": 0.5, "ZAdjust": 0.1, "VerticalSpeed": 5, "RetractSpeed": 60, "HeadTemp": 235, "BedTempEnabled": false, "FanEnable": false, "FFactor_Perimeter": 0.5, "EFactor_Infill": 1.2
post-processing     | cube.stl sphere.stl | | "PerimeterGap": 0.3, "RepairCorners": true, "PathSmoothing": 0.5, "AlternatingLoopDir": true, "LayerStartPos": 6, "TravelHeight": 0.5, "TravelMinDist": 3, "WipeLength": 3, "OuterHair": false, "InnerHair": false, "GCodeHeader": "G28\nM117 golden\n", "GCodeFooter": "M104 S0\nM140 S0\nG28 X0\n"
large               | large.obj       | --bed 300,300,250 --origin 150,150 |
tiny                | tiny.stl        | | "MinLayerTime": 10, "LayerStartPos": 2
EOF

# The pictures: name | inputs (@: a G-code file above) | options of stratel-render | view (default, top, side or
# near)
camera() {
    local l u d e
    case $1 in
    top) l=-1,0,0 u=0,0,-1 d=0,-1,0 e=0,260,0 ;;   # straight down, the bed's back edge at the top
    side) l=0,0,1 u=0,1,0 d=-1,0,0 e=140,30,0 ;;   # from the right, at the height of the models
    near) l=-1,0,0 u=0,0.7071,-0.7071 d=0,-0.7071,-0.7071 e=0,80,80 ;; # from the front, 45 degrees down
    esac
    # The camera's frame: the viewer's left, up and viewing axes and the eye, column by column.
    local m json="" i
    IFS=, read -r -a m <<<"$l,0,$u,0,$d,0,$e,1"
    for i in "${!m[@]}"; do json+="\"eye$i\": ${m[i]}, "; done
    echo "{${json}\"center0\": 0, \"center1\": 0, \"center2\": 0, \"fovy\": 45}"
}
while IFS='|' read -r name inputs options view; do
    name=${name// /}
    [ -n "$name" ] || continue
    inputs=${inputs//@/$out/}
    view=${view// /}
    # Word splitting of the inputs and options is wanted here.
    # shellcheck disable=SC2206
    args=($inputs -o "$out/$name.png" --size 640x400 $options)
    [ "$view" = default ] || args+=(--camera "$(camera "$view")")
    "$build/stratel-render" "${args[@]}" >/dev/null 2>"$name.log" ||
        { cat "$name.log" >&2; echo "golden.sh: picture $name failed" >&2; exit 1; }
done <<'EOF'
model-several       | cube.stl sphere.stl torus.stl pegs.stl | --mode 0 | default
model-large         | large.obj              | --mode 0          | top
model-welcome-side  | welcome.stprj          | --mode 0          | side
supports-overhang   | overhang.stl           | --mode 5          | default
supports-welcome    | welcome.stprj          | --mode 5          | top
gcode-several       | @several.gcode         |                   | default
gcode-several-near  | @several.gcode         | --layer 40        | near
gcode-supports-top  | @supports.gcode        | --layer 30        | top
gcode-raft-layer0   | @raft.gcode            | --layer 0         | near
gcode-repair-side   | @repair.gcode          | --layer 60        | side
gcode-welcome-top   | @welcome-project.gcode | --layer 100       | top
preview-testobj     | @testobj-evenodd.gcode | --preview         | default
preview-tower       | @tower-concentric.gcode | --preview --layer 200 | side
EOF

cd "$out"
sha256sum -- *.gcode *.png >SHA256SUMS
echo "golden.sh: $(grep -c '\.gcode$' SHA256SUMS) G-code files and $(grep -c '\.png$' SHA256SUMS) pictures in $out" \
    "($((SECONDS - started)) s)"
