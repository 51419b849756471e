#!/usr/bin/python3
# Stand-in for the YouTube helper program in the tests. Each run is recorded
# as one JSON line in drosket.log beside this file: its arguments, its working
# folder, whether the result file (first argument) existed, and the content
# and mode of every exchange file it was handed. What the run does comes from
# drosket.scenario.json beside this file, under the run's kind ("session" or
# "upload"):
#   "status":  texts written into ./status one after another; after each the
#              run waits for drosket.go.<n> (n from 1) beside this file when
#              "handshake" is true, else "pause" seconds (default 0.6)
#   "sleep":   seconds to wait before ending
#   "error":   any JSON value: the result file gets {"error": value}
#   "resultText": raw text written as the result file
#   "crash":   true: the run ends by SIGKILL
#   "exit":    exit code (default 0)
import json
import os
import signal
import stat
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
record = {"args": args, "cwd": os.getcwd(), "files": {},
          "resultExists": bool(args) and os.path.exists(args[0])}
for path in args[1:]:
    if "tempJSonFolder" in path and os.path.isfile(path):
        with open(path, "rb") as f:
            content = f.read().decode("utf-8")
        record["files"][path] = {"content": content, "mode": stat.S_IMODE(os.stat(path).st_mode)}

kind = args[1] if len(args) > 1 else ""
scenario = {}
try:
    with open(os.path.join(here, "drosket.scenario.json")) as f:
        scenario = json.load(f).get(kind, {})
except FileNotFoundError:
    pass

with open(os.path.join(here, "drosket.log"), "a") as log:
    log.write(json.dumps(record) + "\n")

for n, text in enumerate(scenario.get("status", []), start=1):
    with open("status", "w") as f:
        f.write(text)
    if scenario.get("handshake"):
        go = os.path.join(here, "drosket.go.%d" % n)
        deadline = time.time() + 60
        while not os.path.exists(go) and time.time() < deadline:
            time.sleep(0.05)
    else:
        time.sleep(scenario.get("pause", 0.6))
time.sleep(scenario.get("sleep", 0))
if "error" in scenario:
    with open(args[0], "w") as f:
        json.dump({"error": scenario["error"]}, f)
if "resultText" in scenario:
    with open(args[0], "w") as f:
        f.write(scenario["resultText"])
if scenario.get("crash"):
    os.kill(os.getpid(), signal.SIGKILL)
sys.exit(scenario.get("exit", 0))
