#!/usr/bin/env bash
# Runs every test that drives a program as a process (the windows under real X input, the headless tools, the
# printer link against printersim and the panels on it) N times in a row, stopping at the first failure: the
# proof that they pass every time, not once. TEST_WM=openbox runs them under that window manager.
# Usage: scripts/programtests.sh [N]      (default 10; further arguments go to ctest)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10}
shift || true
tests='Program\.|^SliceCommand\.|^RenderCommand\.|^IpcPeers\.|^GenMesh\.|^ToolArguments\.|^ComLink|^ComThread\.'
tests+='|^Panel\.|^PanelLoading\.|^PanelLifetime\.|^PanelGoingOnline|^PrintControl|^Terminal\.'
exec ./test.sh -R "$tests" --repeat until-fail:"$count" "$@"
