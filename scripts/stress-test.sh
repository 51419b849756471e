#!/usr/bin/env bash
# For developers, not part of .ci/run: runs the whole built test suite several
# times while a background load keeps every core busy, and prints, per run,
# the suites that failed. A suite that fails here and not on a quiet machine
# waits for a fixed time somewhere.
#   scripts/stress-test.sh [runs] [ctest arguments...]
# runs: how many times (3 unless given); further arguments go to ctest (e.g.
# -R tst_vexoDMC to stress some suites only). Builds nothing: build first
# (scripts/test.sh, or cmake --build in the build folder, <repo>/build unless
# CORVANE_BUILD_DIR names another). Starts the same services as
# scripts/test.sh. The load: stress-ng --cpu <cores> (package stress-ng), or
# as many busy shell loops as cores without it. Each run's output is kept in
# <build>/Testing/stress/run-<n>.log. Exit status 0 when every run passed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_BUILD_DIR:-$ROOT/build}"
RUNS="${1:-3}"
[[ $# -gt 0 ]] && shift
if ! [[ "$RUNS" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [runs] [ctest arguments...]" >&2
    exit 2
fi
if [[ ! -f "$BUILD/CTestTestfile.cmake" ]]; then
    echo "no build in $BUILD: build first" >&2
    exit 2
fi

source "$ROOT/scripts/test-services.sh"

LOAD_PIDS=()
stop_load() {
    for pid in "${LOAD_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${LOAD_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap 'stop_load; cleanup' EXIT

CORES="$(nproc)"
if command -v stress-ng >/dev/null 2>&1; then
    stress-ng --cpu "$CORES" --quiet &
    LOAD_PIDS+=("$!")
    echo "== load: stress-ng on $CORES cores"
else
    for _ in $(seq "$CORES"); do
        (while :; do :; done) &
        LOAD_PIDS+=("$!")
    done
    echo "== load: $CORES busy loops (no stress-ng)"
fi

LOGS="$BUILD/Testing/stress"
mkdir -p "$LOGS"
FAILED_LIST="$BUILD/Testing/Temporary/LastTestsFailed.log"
failed_runs=0
RESOURCES="$("$ROOT/scripts/ctest-resources.sh" "$BUILD")"
cd "$BUILD"
for run in $(seq "$RUNS"); do
    log="$LOGS/run-$run.log"
    rm -f "$FAILED_LIST"
    started=$SECONDS
    if ctest --output-on-failure -j "${CORVANE_TEST_JOBS:-6}" --resource-spec-file "$RESOURCES" "$@" >"$log" 2>&1; then
        echo "== run $run of $RUNS ($((SECONDS - started)) s): no suite failed"
        continue
    fi
    failed_runs=$((failed_runs + 1))
    echo "== run $run of $RUNS ($((SECONDS - started)) s): failed suites (output in $log):"
    if [[ -s "$FAILED_LIST" ]]; then
        sed 's/^[0-9]*:/   /' "$FAILED_LIST"
    else
        echo "   (ctest named none: see the log)"
    fi
done
echo "== $failed_runs of $RUNS runs had failures"
[[ $failed_runs -eq 0 ]]
