#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing
# (Debian 12; as root, or through sudo). Does nothing when all are present.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mapfile -t PKGS < <(grep -v '^\s*#' "$ROOT/scripts/packages.txt" | tr -s ' \t' '\n' | sed '/^$/d')
MISSING=()
for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || MISSING+=("$p")
done
if ((${#MISSING[@]})); then
    echo "== installing ${#MISSING[@]} missing packages: ${MISSING[*]}"
    SUDO=""; [[ $EUID -ne 0 ]] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${MISSING[@]}"
fi
