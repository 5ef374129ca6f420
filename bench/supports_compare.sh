#!/usr/bin/env bash
# Slices a sphere of about a million triangles (radius 20 mm, standing on the bed) with generated supports, ours and
# PrusaSlicer's, at the matched settings of compare.sh on the same processors, and ours without supports too; then
# the cylinder soup of `stratel-genmesh cylsoup` (48,000 triangles written one by one, corners 0.01 mm apart) and the
# same cylinder welded, without supports. Prints a Markdown table for each: wall time, peak memory, time against
# PrusaSlicer's, layers. Ours also gives its timing table's support step (--verbose).
#
# Usage: bench/supports_compare.sh
# Environment: THREADS (default nproc), RUNS (default 1, the fastest counting), BUILD_DIR (default build/) as
# compare.sh; TRIANGLES (default 1000000) and SPACING (default 3, our columns' spacing in mm).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/benchlib.sh
source "$ROOT/bench/benchlib.sh"
TRIANGLES=${TRIANGLES:-1000000}
SPACING=${SPACING:-3}

"$ROOT/scripts/deps.sh" --bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_targets stratel-genmesh stratel-slice
"$BUILD_DIR/stratel-genmesh" sphere "$work/sphere.stl" --triangles "$TRIANGLES" >/dev/null
write_our_params "$work/params.json"
bed_shape="0x0,${BED}x0,${BED}x${BED},0x${BED}"

rows=()
prusa_wall=
run() {
    local name=$1 out=$work/out.gcode
    shift
    echo "slicing: $name" >&2
    if ! timed_run "$work/log" "$@" -o "$out"; then
        # A slicer that gives up on a model is a result of the comparison, not the end of it.
        echo "$name failed; the end of its output:" >&2
        tail -n 20 "$work/log" >&2
        rows+=("| $name | failed: $(grep -av '^[0-9 ]*=>' "$work/log" | tail -n 1 | tr '|' '/') | | | |")
        [[ $name == PrusaSlicer* ]] && prusa_wall=
        rm -f "$out"
        return
    fi
    local marker=";LAYER_CHANGE" layers
    [[ $name == Stratel* ]] && marker="; Layer #"
    layers=$(grep -c "^$marker" "$out" || true)
    [[ $name == PrusaSlicer* ]] && prusa_wall=$WALL
    local ratio
    ratio=$(awk "BEGIN { p = \"$prusa_wall\" + 0; if (p > 0) printf \"%.2f\", $WALL / p; else print \"-\" }")
    rows+=("| $name | $WALL | $(awk "BEGIN { printf \"%.1f\", $PEAK_KB / 1024 }") | $ratio | $layers |")
    rm -f "$out"
}

prusa=(prusa-slicer --export-gcode --layer-height "$LAYER" --first-layer-height "$LAYER" --extrusion-width "$WIDTH"
    --filament-diameter "$FILAMENT" --fill-density "$INFILL%" --fill-pattern grid --perimeters "$WALLS" --top-solid-layers "$SOLID" \
    --bottom-solid-layers "$SOLID" --skirts 0 --brim-width 0 --bed-shape "$bed_shape" --max-print-height "$BED")
run "PrusaSlicer, supports" "${prusa[@]}" --support-material --support-material-threshold "$SUPPORT_ANGLE" \
    "$work/sphere.stl"
ours=("$BUILD_DIR/stratel-slice" --params "$work/params.json" --threads "$THREADS" --bed "$BED,$BED,$BED")
run "Stratel, supports at $SPACING mm" "${ours[@]}" "$work/sphere.stl" --supports "$SPACING,$SUPPORT_ANGLE" --verbose
step=$(grep -a 'GenerateSupports' "$work/log" | tail -n 1 | awk '{ printf "%.2f", $2 / 1000 }')
run "Stratel, no supports" "${ours[@]}" "$work/sphere.stl"
table() {
    echo "| $1, $THREADS threads | wall s | peak MB | × PrusaSlicer | layers |"
    echo "|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
    echo
    rows=()
}
table "sphere of $TRIANGLES triangles"
echo "Support generation (GenerateSupports in the timing table): ${step:-?} s"
echo

"$BUILD_DIR/stratel-genmesh" cylsoup "$work/soup.stl" >/dev/null
"$BUILD_DIR/stratel-genmesh" cylinder "$work/cylinder.stl" >/dev/null
run "PrusaSlicer, the soup" "${prusa[@]}" "$work/soup.stl"
run "Stratel, the soup" "${ours[@]}" "$work/soup.stl"
run "Stratel, the cylinder welded" "${ours[@]}" "$work/cylinder.stl"
table "cylinder soup of 48,000 triangles"
