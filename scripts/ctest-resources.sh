#!/usr/bin/env bash
# Writes ctest's resource file for this machine into the build folder and
# prints its path (for ctest --resource-spec-file). The suites that drive
# windows on an X server of their own (RESOURCE_GROUPS "screens:1") each keep
# a core busy with drawing and the pointer and key tools they start, beside
# their media server: one of them runs for every two cores, and two at
# least, since together they run longer than the rest of the suites on
# one slot (on two cores, one at a time, they alone took 23 minutes of a
# 26-minute run).
#   scripts/ctest-resources.sh <build folder>
# CORVANE_TEST_SCREENS sets the number instead.
set -euo pipefail
BUILD="$1"
screens=$(($(nproc) / 2))
((screens < 2)) && screens=2
screens="${CORVANE_TEST_SCREENS:-$screens}"
mkdir -p "$BUILD/Testing"
spec="$BUILD/Testing/resources.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"screens": [{"id": "0", "slots": %d}]}]}\n' \
    "$screens" >"$spec"
echo "$spec"
