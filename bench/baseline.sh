#!/usr/bin/env bash
# Compares the slicing speed of this tree with a baseline built on the same machine. `save` builds a commit in a
# worktree of its own and keeps its stratel-slice; `compare` builds this tree and slices compare.sh's models, the
# figurine among them, and a sphere of a million triangles with both, the two programs taking turns and the best of
# RUNS runs counting. It prints one Markdown table: per model the whole run and every step that either program's
# timing tables (--verbose) name, in milliseconds, with the ratio of this tree to the baseline; a model or a step
# of at least 1 % of the run that is more than 10 % slower is marked. It also says whether the G-code is the same.
#
# Usage: bench/baseline.sh save [COMMIT]     build COMMIT (default main) as the baseline
#        bench/baseline.sh compare [MODEL...]  compare this tree with the saved baseline (default: every model)
# Models: cube sphere torus tower pegs overhang engine robot sphere1m.
# Environment: THREADS (default nproc) threads for both, RUNS (default 5) runs of each, BUILD_DIR (default build/)
# where this tree is built, BASELINE_DIR (default BUILD_DIR/baseline) where the baseline is kept.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-5}
# shellcheck source=bench/benchlib.sh
source "$ROOT/bench/benchlib.sh"
BASELINE_DIR=${BASELINE_DIR:-$BUILD_DIR/baseline}

usage() {
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
}

# Builds the commit $1 in a worktree under BASELINE_DIR and keeps the two programs of the command line.
save() {
    local commit src
    commit=$(git -C "$ROOT" rev-parse --verify "$1^{commit}")
    src=$BASELINE_DIR/src
    mkdir -p "$BASELINE_DIR"
    if [ -d "$src" ]; then
        git -C "$ROOT" worktree remove --force "$src"
    fi
    git -C "$ROOT" worktree add --detach "$src" "$commit" >/dev/null
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
    ninja -C "$src/build" stratel-slice stratel-slicerun >/dev/null
    rm -rf "${BASELINE_DIR:?}/bin"
    mkdir -p "$BASELINE_DIR/bin"
    cp "$src/build/stratel-slice" "$src/build/stratel-slicerun" "$BASELINE_DIR/bin/"
    git -C "$ROOT" worktree remove --force "$src"
    {
        git -C "$ROOT" log -1 --format='%h %s' "$commit"
        echo "built $(date -u '+%Y-%m-%d %H:%M') UTC on $(hostname), $(nproc) processors"
    } >"$BASELINE_DIR/commit"
    echo "baseline: $(head -n 1 "$BASELINE_DIR/commit")"
}

# Runs one slice with --verbose, its output in $2.gcode and its timing tables in $2.err, and appends the whole
# run's wall time and each named step to $3 as lines "name ms". $1 is the program, $4 the model, $5 whether it
# gets supports.
slice_once() {
    local program=$1 out=$2 times=$3 model=$4 supported=$5 start end support=()
    [ "$supported" = yes ] && support=(--supports "$SUPPORT_SPACING,$SUPPORT_ANGLE")
    start=$EPOCHREALTIME
    if ! taskset -c "$(cpu_list)" "$program" "$work/$model.stl" -o "$out.gcode" --params "$work/params.json" \
        --threads "$THREADS" --bed "$BED,$BED,$BED" --verbose "${support[@]}" >/dev/null 2>"$out.err"; then
        echo "$program failed on $model:" >&2
        tail -n 20 "$out.err" >&2
        exit 1
    fi
    end=$EPOCHREALTIME
    awk -v start="$start" -v end="$end" '
        BEGIN { printf "(whole run) %.2f\n", (end - start) * 1000 }
        { sub(/\r$/, "") }
        / % \| msecs/ { table++; next }
        # The first table is the slicer'"'"'s, of the steps of the cut; the second, where there is one, of the run.
        table > 0 && $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9.]+$/ && $3 ~ /^[0-9]+$/ && NF >= 4 {
            name = $4
            for (i = 5; i <= NF; i++) name = name " " $i
            print (table == 1 ? "Slice/" : "") name, $2
        }' "$out.err" >>"$times"
}

compare() {
    [ -x "$BASELINE_DIR/bin/stratel-slice" ] || {
        echo "no baseline in $BASELINE_DIR: run bench/baseline.sh save [COMMIT] first" >&2
        exit 2
    }
    local models=("$@") m r first second
    [ ${#models[@]} -eq 0 ] && models=(cube sphere torus tower pegs overhang engine robot sphere1m)
    build_targets stratel-slice stratel-genmesh
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    for m in "${models[@]}"; do
        case "$m" in
        sphere1m) "$BUILD_DIR/stratel-genmesh" sphere "$work/$m.stl" --triangles 1000000 >/dev/null ;;
        *) gen_models "$work" "$m" ;;
        esac
    done
    write_our_params "$work/params.json"
    local same=()
    for m in "${models[@]}"; do
        local supported=no
        [[ $SUPPORTED == *" $m "* ]] && supported=yes
        echo "slicing $m ($RUNS runs each)" >&2
        : >"$work/$m.base.times"
        : >"$work/$m.ours.times"
        for ((r = 0; r < RUNS; r++)); do
            # Each takes the first turn every other round, so that neither always meets a warmer machine.
            first=base second=ours
            [ $((r % 2)) -eq 1 ] && first=ours second=base
            for v in $first $second; do
                local program=$BUILD_DIR/stratel-slice
                [ "$v" = base ] && program=$BASELINE_DIR/bin/stratel-slice
                slice_once "$program" "$work/$m.$v" "$work/$m.$v.times" "$m" "$supported"
            done
        done
        if cmp -s "$work/$m.base.gcode" "$work/$m.ours.gcode"; then same+=("$m:same"); else same+=("$m:differs"); fi
    done

    echo "Baseline: $(head -n 1 "$BASELINE_DIR/commit"); this tree: $(git -C "$ROOT" log -1 --format='%h %s' | cut -c1-80)$(git -C "$ROOT" diff --quiet HEAD || echo ' (with changes)')."
    echo
    echo "| model | step | baseline ms | this tree ms | ratio | |"
    echo "|---|---|---:|---:|---:|---|"
    local slower=0 row
    for m in "${models[@]}"; do
        # The best of the runs for each step; a step named by one program only has no ratio.
        while IFS= read -r row; do
            echo "$row"
            [[ $row == *"slower"* ]] && slower=$((slower + 1))
        done < <(awk -v model="$m" '
            FNR == 1 { v++ }
            {
                ms = $NF
                name = $0
                sub(/ [^ ]+$/, "", name)
                key = name
                if (!(key in seen)) { seen[key] = 1; order[++n] = key }
                if (v == 1) { if (!(key in base) || ms < base[key]) base[key] = ms }
                else if (!(key in ours) || ms < ours[key]) ours[key] = ms
            }
            END {
                whole = ours["(whole run)"]
                for (i = 1; i <= n; i++) {
                    k = order[i]
                    b = (k in base) ? sprintf("%.1f", base[k]) : "-"
                    o = (k in ours) ? sprintf("%.1f", ours[k]) : "-"
                    ratio = "-"
                    mark = ""
                    if ((k in base) && (k in ours) && base[k] > 0) {
                        ratio = sprintf("%.2f", ours[k] / base[k])
                        if (ours[k] > 1.1 * base[k] && ours[k] >= 0.01 * whole)
                            mark = "**slower**"
                    }
                    # Steps that take no time in either program say nothing.
                    if ((k in base ? base[k] : 0) < 0.05 && (k in ours ? ours[k] : 0) < 0.05)
                        continue
                    printf "| %s | %s | %s | %s | %s | %s |\n", (i == 1 ? model : ""), k, b, o, ratio, mark
                }
            }' "$work/$m.base.times" "$work/$m.ours.times")
    done
    echo
    echo "$THREADS threads, best of $RUNS alternating runs, $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end."
    echo "G-code against the baseline: ${same[*]}."
    echo "Steps named Slice/... are the slicer's own table (the cut); the others the whole run's. Marked: more than 10 % slower and at least 1 % of the run."
    [ "$slower" -eq 0 ] || echo "$slower model(s) or step(s) more than 10 % slower."
}

case "${1:-}" in
save)
    save "${2:-main}"
    ;;
compare)
    shift
    compare "$@"
    ;;
-h | --help)
    usage
    ;;
*)
    usage >&2
    exit 2
    ;;
esac
