# Shared by scripts/fuzz.sh and scripts/fuzz-explore.sh (sourced, not run):
# the target list, the clang build of tests/fuzz and the run limits.
FUZZ_TARGETS="frameReader jsonText"
FUZZ_BUILD="${CORVANE_FUZZ_BUILD_DIR:-${CORVANE_BUILD_DIR:-$ROOT/build}-fuzz}"
FUZZ_FLAGS="-max_len=65536 -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Qt seeds its hashes at random unless told; the runs must not depend on it.
export QT_HASH_SEED=0
# Address-space layout randomisation changes the pointer values that the
# fuzzer's comparison tracing records, and with them the mutations: runs go
# without it where the system lets us.
FUZZ_RUN=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
    FUZZ_RUN=(setarch "$(uname -m)" -R)
else
    echo "== warning: cannot switch off address randomisation; fuzzing runs may differ" >&2
fi

fuzz_build() {
    cmake -S "$ROOT/tests/fuzz" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build "$FUZZ_BUILD" -j "${CORVANE_FUZZ_JOBS:-$(nproc)}"
}
