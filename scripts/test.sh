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
ctest --output-on-failure -j "${CORVANE_TEST_JOBS:-4}"
