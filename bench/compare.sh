#!/usr/bin/env bash
# Slices generated test models and real meshes with PrusaSlicer, Slic3r, CuraEngine and our stratel-slice at
# matched settings and prints one Markdown table: wall time, peak memory, speed against the fastest peer, layer
# count and filament used per model and slicer.
#
# Usage: bench/compare.sh [--quick]
#   --quick      only the cube and the sphere
# Environment: THREADS (default nproc) threads for every slicer, RUNS (default 1) runs per slice, the fastest
# counting, BUILD_DIR (default build/) where the project is built.
# shellcheck disable=SC2317 # the cmd_ functions are called through a table
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/benchlib.sh
source "$ROOT/bench/benchlib.sh"

models=(cube sphere torus tower pegs overhang engine robot)
for arg in "$@"; do
    case "$arg" in
    --quick) models=(cube sphere) ;;
    -h | --help)
        sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "unknown option: $arg" >&2
        exit 2
        ;;
    esac
done

"$ROOT/scripts/deps.sh" --bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CuraEngine needs the machine definitions that come with the Cura front end, which is not installed: the
# package is unpacked once and its two definitions kept in the build folder.
cura_defs=$BUILD_DIR/cura-definitions
fetch_cura_defs() {
    [ -f "$cura_defs/fdmprinter.def.json" ] && [ -f "$cura_defs/fdmextruder.def.json" ] && return
    unpack_package cura "$work/cura"
    mkdir -p "$cura_defs"
    cp "$work"/cura/usr/share/cura/resources/definitions/{fdmprinter,fdmextruder}.def.json "$cura_defs/"
}

build_targets stratel-genmesh
ours=
if has_target stratel-slice; then
    build_targets stratel-slice
    ours=$BUILD_DIR/stratel-slice
fi
fetch_cura_defs
gen_models "$work" "${models[@]}"
write_our_params "$work/params.json"

bed_shape="0x0,${BED}x0,${BED}x${BED},0x${BED}"
# CuraEngine takes every setting's default as it stands in the definitions and evaluates none of their
# formulas, so the settings that the front end would derive are given here: the line distance that gives the
# density (grid: two directions per layer) and the infill layer thickness.
infill_distance=$(awk "BEGIN { print $WIDTH * 100 / $INFILL * 2 }")

# Each sets CMD to the command line that slices $1 into $2; $3 is "yes" when the model gets supports.
cmd_prusaslicer() {
    local support=()
    [ "$3" = yes ] && support=(--support-material --support-material-threshold "$SUPPORT_ANGLE")
    CMD=(prusa-slicer --export-gcode "${support[@]}" --layer-height "$LAYER" --first-layer-height "$LAYER" --extrusion-width "$WIDTH"
        --filament-diameter "$FILAMENT" --fill-density "$INFILL%" --fill-pattern grid --perimeters "$WALLS"
        --top-solid-layers "$SOLID" --bottom-solid-layers "$SOLID" --skirts 0 --brim-width 0
        --bed-shape "$bed_shape" --max-print-height "$BED" -o "$2" "$1")
}
cmd_slic3r() {
    local support=()
    [ "$3" = yes ] && support=(--support-material --support-material-threshold "$SUPPORT_ANGLE")
    CMD=(slic3r "${support[@]}" --layer-height "$LAYER" --first-layer-height "$LAYER" --extrusion-width "$WIDTH"
        --filament-diameter "$FILAMENT" --fill-density "$INFILL%" --fill-pattern grid --perimeters "$WALLS"
        --top-solid-layers "$SOLID" --bottom-solid-layers "$SOLID" --skirts 0 --brim-width 0
        --bed-shape "$bed_shape" --threads "$THREADS" -o "$2" "$1")
}
cmd_curaengine() {
    local support=(-s support_enable=false)
    [ "$3" = yes ] && support=(-s support_enable=true -s support_angle="$SUPPORT_ANGLE")
    CMD=(env CURA_ENGINE_SEARCH_PATH="$cura_defs" CuraEngine slice -m"$THREADS" -j "$cura_defs/fdmprinter.def.json"
        -s layer_height="$LAYER" -s layer_height_0="$LAYER" -s line_width="$WIDTH" -s material_diameter="$FILAMENT"
        -s infill_sparse_density="$INFILL" -s infill_pattern=grid -s infill_line_distance="$infill_distance"
        -s infill_sparse_thickness="$LAYER" -s wall_line_count="$WALLS" -s top_layers="$SOLID" -s bottom_layers="$SOLID"
        -s adhesion_type=none "${support[@]}"
        -s machine_width="$BED" -s machine_depth="$BED" -s machine_height="$BED"
        -e0 -s material_diameter="$FILAMENT" -l "$1" -o "$2")
}
cmd_stratel() {
    local support=()
    [ "$3" = yes ] && support=(--supports "$SUPPORT_SPACING,$SUPPORT_ANGLE")
    CMD=("$ours" "$1" -o "$2" --params "$work/params.json" --threads "$THREADS" --bed "$BED,$BED,$BED"
        "${support[@]}")
}

# Layer count and filament (mm) of a G-code file. Layers are counted by the slicer's layer comment, or with
# no marker as the heights at which filament is pushed. Filament is how far the filament has gone forward at
# most, so that retracting and priming again counts nothing; G92 moves the E origin, not the filament, and
# absolute (M82) and relative (M83) extrusion are both followed.
gcode_stats() {
    awk -v marker="$2" '
        function word(s, letter) {
            if (!match(s, letter "[ \t]*[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)"))
                return 0
            val = substr(s, RSTART + 1, RLENGTH - 1) + 0
            return 1
        }
        {
            sub(/\r$/, "")
            if (marker != "" && index($0, marker) == 1)
                layers++
            line = toupper($0)
            sub(/;.*/, "", line)
            if (!match(line, /^[ \t]*[GM][0-9]+/))
                next
            cmd = substr(line, RSTART, RLENGTH)
            gsub(/[ \t]/, "", cmd)
            cmd = substr(cmd, 1, 1) (substr(cmd, 2) + 0)
            rest = substr(line, RSTART + RLENGTH)
            if (cmd == "M82") {
                rel = 0
            } else if (cmd == "M83") {
                rel = 1
            } else if (cmd == "G92") {
                # The filament stays where it is; only the E reading it corresponds to changes.
                if (word(rest, "E"))
                    shift = pos - val
                else if (!match(rest, /[XYZ]/))
                    shift = pos
            } else if (cmd == "G0" || cmd == "G1") {
                if (word(rest, "Z"))
                    z = val
                if (word(rest, "E")) {
                    pos = rel ? pos + val : val + shift
                    if (pos > hi) {
                        hi = pos
                        heights[sprintf("%.3f", z)] = 1
                    }
                }
            }
        }
        END {
            if (marker == "")
                for (h in heights)
                    layers++
            printf "%d %.1f\n", layers, hi
        }' "$1"
}

slicers=(PrusaSlicer Slic3r CuraEngine)
[ -n "$ours" ] && slicers+=(Stratel)
declare -A fn=([PrusaSlicer]=cmd_prusaslicer [Slic3r]=cmd_slic3r [CuraEngine]=cmd_curaengine [Stratel]=cmd_stratel)
declare -A marker=([PrusaSlicer]=";LAYER_CHANGE" [Slic3r]="" [CuraEngine]=";LAYER:" [Stratel]="; Layer #")

rows=()
failed=0
peer_failures=()
for m in "${models[@]}"; do
    fastest=
    results=()
    for s in "${slicers[@]}"; do
        echo "slicing $m with $s" >&2
        out=$work/$m-$s.gcode
        supported=no
        [[ $SUPPORTED == *" $m "* ]] && supported=yes
        "${fn[$s]}" "$work/$m.stl" "$out" "$supported"
        if timed_run "$work/$m-$s.log" "${CMD[@]}" && [ -s "$out" ]; then
            read -r layers filament < <(gcode_stats "$out" "${marker[$s]}")
            results+=("$s|$WALL|$PEAK_KB|$layers|$filament")
            if [ "$s" != Stratel ] && { [ -z "$fastest" ] || awk "BEGIN { exit !($WALL < $fastest) }"; }; then
                fastest=$WALL
            fi
        else
            echo "$s failed on $m; the end of its output:" >&2
            tail -n 20 "$work/$m-$s.log" >&2
            results+=("$s|failed||||")
            # A peer that cannot slice a model (Slic3r crashes on the engine's touching parts) is only noted.
            if [ "$s" = Stratel ]; then
                failed=1
            else
                peer_failures+=("$s on $m")
            fi
        fi
        rm -f "$out"
    done
    for r in "${results[@]}"; do
        IFS='|' read -r s wall kb layers filament <<<"$r"
        if [ "$wall" = failed ]; then
            rows+=("| $m | $s | failed | | | | |")
            continue
        fi
        ratio=$(awk "BEGIN { f = \"$fastest\" + 0; if (f > 0) printf \"%.2f\", $wall / f; else print \"-\" }")
        mb=$(awk "BEGIN { printf \"%.1f\", $kb / 1024 }")
        rows+=("| $m | $s | $wall | $mb | $ratio | $layers | $filament |")
    done
done

echo "| model | slicer | wall s | peak MB | × fastest peer | layers | filament mm |"
echo "|---|---|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
echo
echo "$THREADS threads, $RUNS run(s) per slice (fastest shown), $(nproc) processors."
[ ${#peer_failures[@]} -gt 0 ] && echo "Failed (left out of the fastest peer): ${peer_failures[*]}."
[ -z "$ours" ] && echo "stratel-slice is not built yet (no tools/slice.cpp): our slicer was skipped."
exit $failed
