#!/usr/bin/env bash
# Runs a test program on an X server of its own (Xvfb, 1920x1080, no window
# manager, as the shared test display), so that suites which map windows run
# side by side without covering each other's windows or taking the keyboard
# focus: own-display.sh <program> [arguments...]. The X server picks a free
# display itself and is stopped when the program ends; it never resets (a
# reset drops a client that connects meanwhile); the program's exit
# status is the script's.
set -uo pipefail
number_file="$(mktemp)"
xvfb_log="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$number_file" 2>"$xvfb_log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$number_file" "$xvfb_log"' EXIT
# A machine with every core busy starts it in seconds, not the usual tenth
# of one: it is given two minutes.
for _ in $(seq 1200); do
    [[ -s "$number_file" ]] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
number="$(tr -dc '0-9' <"$number_file")"
if [[ -z "$number" ]]; then
    state="still running"
    kill -0 "$xvfb" 2>/dev/null || state="ended"
    echo "own-display.sh: Xvfb named no display ($state); it said:" >&2
    tail -n 20 "$xvfb_log" >&2
    exit 1
fi
export DISPLAY=":$number"
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
"$@"
