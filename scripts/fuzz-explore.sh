#!/usr/bin/env bash
# Open-ended fuzzing, for people, not for CI: runs each target (or the ones
# named) from a random seed for a while and adds what it finds to the
# committed corpus as regression inputs, which scripts/fuzz.sh then replays on
# every CI run: every crash, leak or time-out input, and (with
# CORVANE_FUZZ_MERGE=1) the inputs that reach new code, merged into the corpus.
# Commit the new corpus files together with the fix they show.
#   CORVANE_FUZZ_SECONDS    run time per target (default 600)
#   CORVANE_FUZZ_MERGE      1: also merge inputs with new coverage (default 0)
#   CORVANE_FUZZ_BUILD_DIR  build folder (default <build>-fuzz)
# Usage: scripts/fuzz-explore.sh [target...]
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/fuzz-common.sh"
set -e
SECONDS_PER_TARGET="${CORVANE_FUZZ_SECONDS:-600}"
targets="${*:-$FUZZ_TARGETS}"

fuzz_build
WORK="$(mktemp -d /tmp/corvane-fuzz-explore.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
set +e

found=0
for target in $targets; do
    corpus="$ROOT/tests/fuzz/corpus/$target"
    mkdir -p "$corpus" "$WORK/$target/new" "$WORK/$target/artifacts"
    echo "== exploring $target for ${SECONDS_PER_TARGET}s"
    "$FUZZ_BUILD/fuzz_$target" "$WORK/$target/new" "$corpus" $FUZZ_FLAGS \
        -max_total_time="$SECONDS_PER_TARGET" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
        -ignore_ooms=1 -artifact_prefix="$WORK/$target/artifacts/" >"$WORK/$target.log" 2>&1
    grep -E "DONE|INFO: exiting" "$WORK/$target.log" | tail -1
    for artifact in "$WORK/$target/artifacts"/*; do
        [[ -f "$artifact" ]] || continue
        name="regression-$(basename "$artifact" | cut -d- -f1)-$(sha1sum "$artifact" | cut -c1-12)"
        cp "$artifact" "$corpus/$name"
        echo "== $target: new regression input $corpus/$name"
        found=1
    done
    if [[ "${CORVANE_FUZZ_MERGE:-0}" == 1 ]]; then
        "$FUZZ_BUILD/fuzz_$target" -merge=1 "$corpus" "$WORK/$target/new" $FUZZ_FLAGS \
            >"$WORK/$target.merge.log" 2>&1 && echo "== $target: new coverage merged into $corpus"
    fi
done
if [[ $found == 0 ]]; then
    echo "== no crash, leak or time-out found"
else
    echo "== finds were added to tests/fuzz/corpus; scripts/fuzz.sh now fails on them until they are fixed"
fi
exit 0
