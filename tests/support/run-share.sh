#!/usr/bin/env bash
# run-share.sh <share> <shares> <suite program> [QtTest options...]
#
# Runs share <share> (1 to <shares>) of a QtTest suite's test functions, so
# that a long suite runs as several ctest tests side by side. The program
# lists its own functions (-functions), so a function added to the suite
# joins a share without any change here. The functions are dealt out in the
# order the suite declares them, each to the share with the least known time
# so far: CORVANE_SHARE_COSTS ("function=seconds ...", from a two-core run)
# gives a function's time, one without a time counts as
# CORVANE_SHARE_DEFAULT_COST seconds (30 by default). With no times at all,
# the functions go round the shares in turn. Every share runs the suite's
# initTestCase and cleanupTestCase; the program's output and exit status
# are the test's.
set -euo pipefail
if [[ $# -lt 3 ]]; then
    echo "usage: run-share.sh <share> <shares> <suite program> [QtTest options...]" >&2
    exit 2
fi
share="$1"
shares="$2"
program="$3"
shift 3
if ! [[ "$share" =~ ^[0-9]+$ && "$shares" =~ ^[0-9]+$ ]] || ((share < 1 || share > shares)); then
    echo "run-share.sh: share $share of $shares is not a share" >&2
    exit 2
fi

listing="$("$program" -functions)" || {
    echo "run-share.sh: $program -functions failed" >&2
    exit 1
}
mapfile -t chosen < <(printf '%s\n' "$listing" | awk -v share="$share" -v shares="$shares" \
    -v costs="${CORVANE_SHARE_COSTS:-}" -v fallback="${CORVANE_SHARE_DEFAULT_COST:-30}" '
    BEGIN {
        n = split(costs, pairs, /[ \t\n]+/)
        for (i = 1; i <= n; i++)
            if (split(pairs[i], kv, "=") == 2)
                cost[kv[1]] = kv[2] + 0
        for (s = 1; s <= shares; s++)
            load[s] = 0
    }
    /^[A-Za-z_][A-Za-z0-9_]*\(\)$/ {
        name = substr($0, 1, length($0) - 2)
        c = (name in cost) ? cost[name] : fallback + 0
        # The share with the least time so far (the first of equals), so
        # that equal times go round the shares in turn.
        best = 1
        for (s = 2; s <= shares; s++)
            if (load[s] < load[best])
                best = s
        load[best] += c
        if (best == share)
            print name
    }')

if [[ ${#chosen[@]} -eq 0 ]]; then
    # Without names the program would run every function.
    echo "run-share.sh: share $share of $shares of $(basename "$program") has no test functions"
    exit 0
fi
echo "run-share.sh: share $share of $shares of $(basename "$program"): ${chosen[*]}"
exec "$program" "$@" "${chosen[@]}"
