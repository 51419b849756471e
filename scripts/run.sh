#!/usr/bin/env bash
# Builds the media server and starts it in a run folder laid out as it
# expects, with bin/ as its current directory:
#   <run>/bin       corvane (and vexoscope, once built), copied: the program
#                   finds etc/ and var/ from its own folder
#   <run>/etc       corvane.conf (written with its defaults at first start)
#   <run>/var       the SQLite database and the logs
#   <run>/lib/3rdparty/detectors/dlib   the face landmark model of libdlib-data
#   <run>/lib/3rdparty/detectors/OpenCvCascad, .../tensorflow   the plate
#                   cascade of opencv-data; plate reading also needs the
#                   character network tensorflow/graph.pb, which no package
#                   ships: place it there
# The run folder is <repo>/run unless CORVANE_RUN_DIR names another; the build
# folder is <repo>/build unless CORVANE_BUILD_DIR names another. Stop the
# server with Ctrl-C (or SIGTERM): it stops in order and exits 0.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_BUILD_DIR:-$ROOT/build}"
RUN="${CORVANE_RUN_DIR:-$ROOT/run}"

"$ROOT/scripts/install-deps.sh"
if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
TARGETS=(corvane)
if cmake --build "$BUILD" --target help | grep -q '^vexoscope:'; then
    TARGETS+=(vexoscope)
fi
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}"

mkdir -p "$RUN/bin" "$RUN/lib/3rdparty/detectors/dlib"
for program in "${TARGETS[@]}"; do
    install -m 0755 "$BUILD/bin/$program" "$RUN/bin/$program"
done
LANDMARKS=/usr/share/dlib/shape_predictor_68_face_landmarks.dat
if [[ -f "$LANDMARKS" ]]; then
    ln -sfn "$LANDMARKS" "$RUN/lib/3rdparty/detectors/dlib/shape_predictor_68_face_landmarks.dat"
else
    echo "warning: $LANDMARKS is missing (package libdlib-data): face analytics will not load" >&2
fi

PLATE_CASCADE=/usr/share/opencv4/haarcascades/haarcascade_russian_plate_number.xml
for folder in OpenCvCascad tensorflow; do
    mkdir -p "$RUN/lib/3rdparty/detectors/$folder"
    if [[ -f "$PLATE_CASCADE" ]]; then
        ln -sfn "$PLATE_CASCADE" "$RUN/lib/3rdparty/detectors/$folder/haarcascade_russian_plate_number.xml"
    fi
done
if [[ ! -f "$PLATE_CASCADE" ]]; then
    echo "warning: $PLATE_CASCADE is missing (package opencv-data): plate analytics will not load" >&2
fi
if [[ ! -f "$RUN/lib/3rdparty/detectors/tensorflow/graph.pb" ]]; then
    echo "note: $RUN/lib/3rdparty/detectors/tensorflow/graph.pb is missing: plate reading stays off" >&2
fi

echo "Starting corvane in $RUN/bin (settings: $RUN/etc/corvane.conf)"
cd "$RUN/bin"
exec ./corvane
