#!/usr/bin/env bash
# For developers, not part of .ci/run: runs a command with the system clock of
# it and of every program it starts set to a time of day of today, so that a
# suite whose verdict follows the hour shows it at once:
#   scripts/at-hour.sh 23:59:40 ctest -R tst_vexoDMC_russian
# (from the build folder). Suites that compare their clock with PostgreSQL's
# need the database on the same clock: start the services under it too,
#   scripts/at-hour.sh 12:12:00 bash -c 'source scripts/test-services.sh && cd build && ctest -R tst_vexoDMC'
# (from the source folder). The wall clock is moved by a fixed offset
# (libfaketime, Debian's faketime package, preloaded), so it goes on at its own
# pace and every process of the run reads the same time; the steady clock and
# the waits on it are left alone, as on a real machine at that hour
# (scripts/at-hour-waits.c, built on first use with umask 022 into
# /var/tmp/corvane-at-hour-<uid>: a folder of the user's own, mode 755, so
# that the programs of the run under another user, such as the test
# services' PostgreSQL, preload it too; a folder or shim there that is not
# the user's, or that group or others may write, is refused).
set -euo pipefail
if [[ $# -lt 2 ]]; then
    echo "usage: $0 HH:MM[:SS] command [arguments...]" >&2
    exit 2
fi
if [[ ! "$1" =~ ^([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9])?$ ]]; then
    echo "$0: '$1' is not a time of day: HH:MM or HH:MM:SS, hours 00 to 23, minutes and seconds 00 to 59" >&2
    exit 2
fi
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[[ -f "$LIB" ]] || { echo "libfaketime is missing (apt-get install faketime)" >&2; exit 2; }
SHIM_DIR="/var/tmp/corvane-at-hour-$(id -u)"
SHIM="$SHIM_DIR/at-hour-waits.so"
# True for a path that is no link, is the user's, and that neither group nor others may write.
owned_safe() {
    [[ ! -L "$1" && -e "$1" ]] || return 1
    local owner mode
    read -r owner mode < <(stat -c '%u %a' "$1")
    [[ "$owner" == "$(id -u)" ]] && (( (8#$mode & 8#022) == 0 ))
}
[[ -e "$SHIM_DIR" || -L "$SHIM_DIR" ]] || mkdir -m 755 "$SHIM_DIR"
if [[ ! -d "$SHIM_DIR" ]] || ! owned_safe "$SHIM_DIR"; then
    echo "$0: $SHIM_DIR is not a folder of this user's that only it may write: refused" >&2
    exit 2
fi
if [[ ! -e "$SHIM" || "$ROOT/scripts/at-hour-waits.c" -nt "$SHIM" ]]; then
    (
        umask 022
        cc -shared -fPIC -O2 -o "$SHIM.$$" "$ROOT/scripts/at-hour-waits.c" -ldl
        mv -f "$SHIM.$$" "$SHIM"
    )
fi
if [[ ! -f "$SHIM" ]] || ! owned_safe "$SHIM"; then
    echo "$0: $SHIM is not a file of this user's that only it may write: refused" >&2
    exit 2
fi
if ! target="$(date -d "$(date +%F) $1" +%s 2>/dev/null)"; then
    echo "$0: $1 does not occur today in this time zone (a clock change skips it)" >&2
    exit 2
fi
shift
offset=$((target - $(date +%s)))
((offset < 0)) && export FAKETIME="${offset}s" || export FAKETIME="+${offset}s"
export FAKETIME_DONT_FAKE_MONOTONIC=1
export LD_PRELOAD="$SHIM $LIB${LD_PRELOAD:+ $LD_PRELOAD}"
exec "$@"
