#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds everything and runs
# every test. Starts the services the tests need (a throw-away PostgreSQL
# cluster on 127.0.0.1 and Xvfb) and stops them on exit.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc)"

# --- packages --------------------------------------------------------------
"$ROOT/scripts/install-deps.sh"

# --- build -----------------------------------------------------------------
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
ccache -M 5G >/dev/null 2>&1 || true
# The benchmarks are not part of the test run: CI does not build them
# (CORVANE_BUILD_BENCH=ON builds them with the rest; see the README).
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_BUILD_BENCH="${CORVANE_BUILD_BENCH:-OFF}"
cmake --build "$BUILD" -j "$JOBS"

# --- services --------------------------------------------------------------
# PostgreSQL and Xvfb, stopped on exit.
source "$ROOT/scripts/test-services.sh"

# --- tests -----------------------------------------------------------------
# The fuzz targets run first (corpus replay, then fixed seed and run count), so that the
# test runner's summary (and what failed suites reported) closes the output.
"$ROOT/scripts/fuzz.sh" || { echo "== fuzzing found a crash, leak or unbounded growth"; exit 1; }
cd "$BUILD"
# ctest starts the longest suites first when it knows their times: a build
# folder without times of its own takes those of a two-core run
# (tests/suite-times.txt, ctest's own format), so that a long suite does not
# start last and keep the run waiting for it alone.
if [[ ! -f Testing/Temporary/CTestCostData.txt ]]; then
    mkdir -p Testing/Temporary
    cp "$ROOT/tests/suite-times.txt" Testing/Temporary/CTestCostData.txt
fi
# The window suites take turns by the machine's cores (scripts/ctest-resources.sh).
# Six suites at a time: most of a suite's time is waiting for the server's
# timers, so that even on two cores six keep them busy (about nine tenths;
# four left a third idle, and the run took a quarter longer).
status=0
ctest --output-on-failure -j "${CORVANE_TEST_JOBS:-6}" \
    --resource-spec-file "$("$ROOT/scripts/ctest-resources.sh" "$BUILD")" || status=$?
# A failed suite's own report sits among the output of the suites that ran
# beside it: its failures are repeated last, where a reader of the end of
# the output finds them.
if [[ $status -ne 0 && -f Testing/Temporary/LastTest.log ]]; then
    echo "== what the failed suites reported"
    awk '/^[0-9]+\/[0-9]+ Test: /{name=$3; n=0}
         /^(FAIL!|XPASS|QFATAL)|Segmentation fault|Subprocess aborted/{print name ": " substr($0, 1, 400); n=3; next}
         n > 0 {print "    " substr($0, 1, 400); n--}
         /^Test Failed\./ {print name ": failed"}' Testing/Temporary/LastTest.log | tail -n 80 || true
fi
exit "$status"
