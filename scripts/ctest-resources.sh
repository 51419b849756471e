#!/usr/bin/env bash
# Writes ctest's resource file for this machine into the build folder and
# prints its path (for ctest --resource-spec-file). The suites that drive
# windows on an X server of their own (RESOURCE_GROUPS "screens:1") each keep
# a core busy with drawing and the pointer and key tools they start, beside
# their media server: one of them runs for every two cores, so that on a
# two-core machine they take turns and the server suites run beside them.
#   scripts/ctest-resources.sh <build folder>
# CORVANE_TEST_SCREENS sets the number instead.
set -euo pipefail
BUILD="$1"
screens="${CORVANE_TEST_SCREENS:-$(($(nproc) / 2))}"
((screens < 1)) && screens=1
mkdir -p "$BUILD/Testing"
spec="$BUILD/Testing/resources.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"screens": [{"id": "0", "slots": %d}]}]}\n' \
    "$screens" >"$spec"
echo "$spec"
