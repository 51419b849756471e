#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing
# (Debian 12; as root, or through sudo). Does nothing when all are present.
# Another package manager at work (automatic updates after boot) holds apt's
# locks: the install waits for them, up to APT_LOCK_WAIT seconds (300), and
# says that it waits.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
APT_LOCK_WAIT="${APT_LOCK_WAIT:-300}"
mapfile -t PKGS < <(grep -v '^\s*#' "$ROOT/scripts/packages.txt" | tr -s ' \t' '\n' | sed '/^$/d')
MISSING=()
for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || MISSING+=("$p")
done

# The holders of apt's and dpkg's locks ("command pid" lines), as the kernel
# lists its file locks; empty when none is held.
lock_holders() {
    lslocks -n -o COMMAND,PID,PATH 2>/dev/null |
        awk '$3 == "/var/lib/dpkg/lock-frontend" || $3 == "/var/lib/dpkg/lock" ||
             $3 == "/var/lib/apt/lists/lock" || $3 == "/var/cache/apt/archives/lock" { print $1, $2 }' |
        sort -u
}

# Waits until no other package manager holds the locks, or APT_LOCK_WAIT
# seconds have passed (apt then says what holds them).
wait_for_package_manager() {
    local holders waited=0
    holders="$(lock_holders)"
    [[ -z "$holders" ]] && return 0
    echo "== another package manager holds apt's lock ($(echo "$holders" | paste -sd, -)):" \
         "waiting for it, up to ${APT_LOCK_WAIT} s"
    while [[ -n "$holders" ]] && ((waited < APT_LOCK_WAIT)); do
        sleep 5
        waited=$((waited + 5))
        holders="$(lock_holders)"
    done
    if [[ -n "$holders" ]]; then
        echo "== the lock is still held after ${APT_LOCK_WAIT} s"
    else
        echo "== the lock was released after ${waited} s"
    fi
}

if ((${#MISSING[@]})); then
    echo "== installing ${#MISSING[@]} missing packages: ${MISSING[*]}"
    SUDO=""; [[ $EUID -ne 0 ]] && SUDO="sudo"
    # apt-get update takes the lists' lock without waiting: wait first.
    wait_for_package_manager
    $SUDO apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" update -qq
    # The install waits for dpkg's lock itself (a package manager that
    # started in between).
    wait_for_package_manager
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" install -y -q \
        "${MISSING[@]}"
fi
