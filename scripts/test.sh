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
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$JOBS"

# --- services --------------------------------------------------------------
# PostgreSQL and Xvfb, stopped on exit.
source "$ROOT/scripts/test-services.sh"

# --- tests -----------------------------------------------------------------
# The fuzz targets run first (corpus replay, then fixed seed and run count), so that the
# test runner's summary closes the output.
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
ctest --output-on-failure -j "${CORVANE_TEST_JOBS:-4}"
