#!/usr/bin/env bash
# Builds the media server and starts it on its embedded default (SQLite in
# the run folder's var/). The program is not built yet: this only builds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"
echo "The media server program does not exist yet; the libraries are built in $BUILD."
