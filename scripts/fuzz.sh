#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into their own build folder and
# runs each one the same way every time, so that its verdict depends on the
# code alone: first every input of the committed corpus
# (tests/fuzz/corpus/<target>) is replayed, then the target explores from that
# corpus with a fixed seed for a fixed number of runs (new inputs go to a
# temporary folder, never into the repository). Fails on a crash, a leak, a
# time-out or memory growth beyond the limits. Open-ended fuzzing, whose finds
# become corpus inputs, is scripts/fuzz-explore.sh (not part of CI).
#   CORVANE_FUZZ_RUNS       runs per target after the replay (default 100000)
#   CORVANE_FUZZ_SEED       the fixed seed (default 1)
#   CORVANE_FUZZ_BUILD_DIR  build folder (default <build>-fuzz)
#   CORVANE_FUZZ_LOG_DIR    keep the runs' logs there (default: not kept)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/fuzz-common.sh"
RUNS="${CORVANE_FUZZ_RUNS:-100000}"
SEED="${CORVANE_FUZZ_SEED:-1}"

fuzz_build
WORK="$(mktemp -d /tmp/corvane-fuzz.XXXXXX)"
keep_logs() {
    if [[ -n "${CORVANE_FUZZ_LOG_DIR:-}" ]]; then
        mkdir -p "$CORVANE_FUZZ_LOG_DIR" && cp "$WORK"/*.log "$CORVANE_FUZZ_LOG_DIR"/ 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap keep_logs EXIT

status=0
for target in $FUZZ_TARGETS; do
    corpus="$ROOT/tests/fuzz/corpus/$target"
    mkdir -p "$WORK/$target" "$FUZZ_BUILD/artifacts/$target"
    echo "== fuzzing $target: replay of $(ls "$corpus" | wc -l) corpus inputs, then $RUNS runs from seed $SEED"
    if ! "${FUZZ_RUN[@]}" "$FUZZ_BUILD/fuzz_$target" "$corpus"/* $FUZZ_FLAGS \
        -artifact_prefix="$FUZZ_BUILD/artifacts/$target/" >"$WORK/$target.replay.log" 2>&1; then
        tail -60 "$WORK/$target.replay.log"
        echo "== fuzz target $target FAILED on a corpus input (artifacts in $FUZZ_BUILD/artifacts/$target/)"
        status=1
        continue
    fi
    if ! "${FUZZ_RUN[@]}" "$FUZZ_BUILD/fuzz_$target" "$WORK/$target" "$corpus" $FUZZ_FLAGS \
        -seed="$SEED" -runs="$RUNS" -reload=0 \
        -artifact_prefix="$FUZZ_BUILD/artifacts/$target/" -print_final_stats=1 \
        >"$WORK/$target.log" 2>&1; then
        tail -60 "$WORK/$target.log"
        echo "== fuzz target $target FAILED (artifacts in $FUZZ_BUILD/artifacts/$target/)"
        status=1
    else
        grep -E "DONE|stat::number_of_executed_units|stat::peak_rss_mb" "$WORK/$target.log" || true
    fi
done
exit $status
