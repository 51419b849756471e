#!/usr/bin/env bash
# For developers, not part of .ci/run: runs a command with the system clock of
# it and of every program it starts set to a time of day of today, so that a
# suite whose verdict follows the hour shows it at once:
#   scripts/at-hour.sh 23:59:40 ctest -R tst_vexoDMC_russian
# (from the build folder). The clock is moved by a fixed offset (libfaketime,
# Debian's faketime package, preloaded), so it goes on at its own pace and every
# process of the run reads the same time. libfaketime moves the steady clock
# along (with it left alone, libfaketime 0.9.10 fails Python's sleeps).
set -euo pipefail
if [[ $# -lt 2 || ! "$1" =~ ^[0-2][0-9]:[0-5][0-9](:[0-5][0-9])?$ ]]; then
    echo "usage: $0 HH:MM[:SS] command [arguments...]" >&2
    exit 2
fi
LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[[ -f "$LIB" ]] || { echo "libfaketime is missing (apt-get install faketime)" >&2; exit 2; }
target="$(date -d "$(date +%F) $1" +%s)"
shift
export FAKETIME="$((target - $(date +%s)))s"
[[ "$FAKETIME" == -* ]] || FAKETIME="+$FAKETIME"
unset FAKETIME_DONT_FAKE_MONOTONIC
export LD_PRELOAD="$LIB${LD_PRELOAD:+ $LD_PRELOAD}"
exec "$@"
