#!/usr/bin/env bash
# The printer host with a simulated printer, for trying the suite without one: printersim on a pseudo-terminal,
# and Vantor with that terminal as a port added by hand. Runs until Vantor closes; the simulator goes with it.
# Usage: scripts/simhost.sh BUILD_DIR [FILE.gcode]
#        the programs are taken from BUILD_DIR, built beforehand; FILE is handed to Vantor once the simulated
#        printer is online.
#
# Vantor gets a settings folder of its own, so that the terminal, which is gone after the run, is not remembered
# among the user's printers. Everything else stays the user's: the temporary folder and the runtime folder, where
# the programs find each other's local server (Print in Stratel reaches this Vantor, its eye button reaches the
# user's Stratel), and the data folder, where Stratel leaves the files it hands over for printing.
set -euo pipefail
build=$(cd "$1" && pwd)
gcode=${2:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-sim.XXXXXX")
sim_pid=
vantor_pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    [ -n "$vantor_pid" ] && kill "$vantor_pid" 2>/dev/null
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The simulated printer runs until its input, held open here, ends.
mkfifo "$work/printersim.in"
"$build/printersim" --log "$work/printersim.log" <"$work/printersim.in" >"$work/printersim.out" 2>&1 &
sim_pid=$!
exec 3>"$work/printersim.in"
pty=
for _ in $(seq 100); do
    pty=$(sed -n 's/^ready //p' "$work/printersim.out")
    [ -n "$pty" ] && break
    sleep 0.1
done
if [ -z "$pty" ]; then
    echo "The simulated printer did not start." >&2
    exit 1
fi

mkdir -p "$work/config/Orvanti"
printf '[General]\niniData="{\\"nonPylmarPortNames\\": \\"%s\\"}"\n' "$pty" >"$work/config/Orvanti/Vantor.conf"
XDG_CONFIG_HOME="$work/config" "$build/Vantor" &
vantor_pid=$!

# Online once it polls the temperatures. A Vantor that ends before that handed over to one the user already runs.
online=
for _ in $(seq 300); do
    if grep -q "M105" "$work/printersim.log" 2>/dev/null; then
        online=1
        break
    fi
    if ! kill -0 "$vantor_pid" 2>/dev/null; then
        vantor_pid=
        echo "Vantor already runs: close it, then start the simulated printer again." >&2
        exit 1
    fi
    sleep 0.1
done
if [ -z "$online" ]; then
    echo "Vantor did not open the simulated printer on $pty; its log is $work/printersim.log." >&2
else
    echo "Vantor runs with a simulated printer on $pty; the printer's log is $work/printersim.log."
fi
if [ -n "$online" ] && [ -n "$gcode" ]; then
    XDG_CONFIG_HOME="$work/config" "$build/Vantor" "$gcode"
    echo "Handed $(basename "$gcode") to it."
fi
wait "$vantor_pid" || true
vantor_pid=
