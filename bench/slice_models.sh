#!/usr/bin/env bash
# Times our stratel-slice alone on the fixed set of generated models (20 mm cube, sphere of 40k triangles,
# torus of 160k triangles, 150 mm tower) and prints wall time and peak memory per model as a Markdown table.
#
# Usage: bench/slice_models.sh
# Environment: THREADS (default nproc), RUNS (default 1) runs per model, the fastest counting, BUILD_DIR
# (default build/) where the project is built.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/benchlib.sh
source "$ROOT/bench/benchlib.sh"

case "${1:-}" in
"") ;;
-h | --help)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
*)
    echo "unknown option: $1" >&2
    exit 2
    ;;
esac

"$ROOT/scripts/deps.sh"
# GNU time comes with the benchmark set.
[ -x /usr/bin/time ] || "$ROOT/scripts/deps.sh" --bench

build_targets stratel-genmesh
if ! has_target stratel-slice; then
    echo "stratel-slice is not built yet (no tools/slice.cpp): nothing to measure."
    exit 0
fi
build_targets stratel-slice

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

models=(cube sphere torus tower)
gen_models "$work" "${models[@]}"
write_our_params "$work/params.json"

echo "| model | wall s | peak MB |"
echo "|---|---:|---:|"
failed=0
for m in "${models[@]}"; do
    if timed_run "$work/$m.log" "$BUILD_DIR/stratel-slice" "$work/$m.stl" -o "$work/$m.gcode" \
        --params "$work/params.json" --threads "$THREADS" --bed "$BED,$BED,$BED" && [ -s "$work/$m.gcode" ]; then
        echo "| $m | $WALL | $(awk "BEGIN { printf \"%.1f\", $PEAK_KB / 1024 }") |"
    else
        echo "| $m | failed | |"
        echo "stratel-slice failed on $m; the end of its output:" >&2
        tail -n 20 "$work/$m.log" >&2
        failed=1
    fi
    rm -f "$work/$m.gcode"
done
echo
echo "$THREADS threads, $RUNS run(s) per model (fastest shown), $(nproc) processors."
exit $failed
