#!/usr/bin/env bash
# Installs what is missing, checks that no library includes from one above it (scripts/checklayers.sh), builds,
# starts one X server for the GL tests that only draw and runs every test. A test that drives a program with real
# X input starts an X server of its own (tests/support/xserver.h), with the same window manager.
# Extra arguments go to ctest (for example: ./test.sh -R Strnum); arguments that select no test fail the run.
# TEST_WM=openbox runs the tests with that window manager on the server (by default there is none, as on a bare
# X server: the programs must work both ways).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/checklayers.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$BUILD"
# A sanitized build (scripts/sanitize.sh): the leak checker passes over what the system's libraries keep until
# their program exits (tests/lsan.supp). The runtime's __tls_get_addr interceptor (GCC 12) takes a thread-local
# block that happens to start 16 bytes into a page for a pre-2.25 glibc header and reads the words before it;
# the leak checker's tracer then crashes at exit, at random, in about one GL test of a hundred. Without the
# interceptor it does not.
if grep -q '^SANITIZE:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi

# One Xvfb for the GL tests that only draw; stopped whatever happens. -noreset: by default the server resets
# whenever its last client leaves and drops a client that connects meanwhile, so a test program started just
# then could not open the display.
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
xvfb_pid=$!
wm_pid=
trap 'kill $wm_pid $xvfb_pid 2>/dev/null || true; rm -f "$fdfile"' EXIT
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
if [ -s "$fdfile" ]; then
    export DISPLAY=":$(head -n1 "$fdfile")"
    if [ -n "${TEST_WM:-}" ]; then
        "$TEST_WM" >/dev/null 2>&1 &
        wm_pid=$!
        # Managing once it has taken the root window's redirect, which a second manager is refused.
        for _ in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
            sleep 0.1
        done
    fi
else
    echo "warning: Xvfb did not start; GL tests will fail" >&2
fi
export MESA_GLES_VERSION_OVERRIDE=2.0

cd "$BUILD"
# Two tests more than cores: much of a test's time is waiting on a display, a pseudo-terminal or a server.
ctest --output-on-failure --no-tests=error -j"$(( $(nproc) + 2 ))" --timeout 600 "$@"
