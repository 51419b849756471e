#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into their own build folder and
# runs each for a bounded time on the small corpus kept in the repository
# (new inputs go to a temporary folder, never into the repository). Fails on
# a crash, a leak, a time-out or memory growth beyond the limits.
#   CORVANE_FUZZ_SECONDS  run time per target (default 60)
#   CORVANE_FUZZ_BUILD_DIR  build folder (default <build>-fuzz)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_FUZZ_BUILD_DIR:-${CORVANE_BUILD_DIR:-$ROOT/build}-fuzz}"
SECONDS_PER_TARGET="${CORVANE_FUZZ_SECONDS:-60}"

cmake -S "$ROOT/tests/fuzz" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

WORK="$(mktemp -d /tmp/corvane-fuzz.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0
for target in frameReader; do
    mkdir -p "$WORK/$target" "$BUILD/artifacts/$target"
    echo "== fuzzing $target for ${SECONDS_PER_TARGET}s"
    if ! "$BUILD/fuzz_$target" "$WORK/$target" "$ROOT/tests/fuzz/corpus/$target" \
        -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -timeout=10 \
        -rss_limit_mb=1024 -malloc_limit_mb=256 \
        -artifact_prefix="$BUILD/artifacts/$target/" -print_final_stats=1 \
        >"$WORK/$target.log" 2>&1; then
        tail -60 "$WORK/$target.log"
        echo "== fuzz target $target FAILED (artifacts in $BUILD/artifacts/$target/)"
        status=1
    else
        grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$WORK/$target.log" || true
    fi
done
exit $status
