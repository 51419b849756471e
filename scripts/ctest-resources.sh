#!/usr/bin/env bash
# Writes ctest's resource file for this machine into the build folder and
# prints its path (for ctest --resource-spec-file). The suites that drive
# windows on an X server of their own (RESOURCE_GROUPS "screens:1") mostly
# wait for the client's and the media server's timers: their client draws
# with Qt Quick's software back end (ShellFixture), a fifth of a core or
# less for each suite with its media server. One of them runs for every two
# cores and two at the least, so that on a two-core machine two run side by
# side (one at a time made a chain of them that kept the run waiting) and
# the server suites beside them.
#   scripts/ctest-resources.sh <build folder>
# CORVANE_TEST_SCREENS sets the number instead.
set -euo pipefail
BUILD="$1"
screens="${CORVANE_TEST_SCREENS:-$(($(nproc) / 2))}"
if [[ -z "${CORVANE_TEST_SCREENS:-}" ]] && ((screens < 2)); then
    screens=2
fi
((screens < 1)) && screens=1
mkdir -p "$BUILD/Testing"
spec="$BUILD/Testing/resources.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"screens": [{"id": "0", "slots": %d}]}]}\n' \
    "$screens" >"$spec"
echo "$spec"
