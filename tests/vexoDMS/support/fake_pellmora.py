#!/usr/bin/python3
# Stand-in for the Telegram helper program in tests. The kind of run follows
# from the argument count (0 unlink, 1 link, otherwise upload); it answers per
# scenario (pellmora.scenario.json beside it: one object per kind) and logs
# every run to pellmora.log beside it (one JSON object a line): its
# arguments, working folder and its mode, the exchange files present when it
# started, how many other runs of it were running then ("othersRunning"),
# and for a code request what the server handed over.
#
# Scenario members of a kind, all optional, applied in this order:
#   "status": text written into "status" at the start
#   "waitFor": a file name beside the script; writes "<kind>.started" beside
#              the script, then waits (at most 60 s) until the file exists
#   "askCode": true: writes "code.json", waits (at most 90 s) until the server
#              removed it, then logs the content and mode of "codeOut.json"
#   "err": text written into "err.json"
#   "finalStatus": text written into "status" before the end
#   "crash": true: ends by SIGKILL
#   "exit": exit status (0 when absent)
import atexit
import json
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXCHANGE = ["status", "err.json", "code.json", "codeOut.json"]


def log(entry):
    with open(os.path.join(HERE, "pellmora.log"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def write(name, text):
    with open(name, "w") as f:
        f.write(text)


def wait_until(check, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if check():
            return True
        time.sleep(0.05)
    return False


args = sys.argv[1:]
kind = "unlink" if not args else ("link" if len(args) == 1 else "upload")


def on_term(*_):
    log({"kind": kind, "terminated": True})
    sys.exit(0)


signal.signal(signal.SIGTERM, on_term)
with open(os.path.join(HERE, "pellmora.scenario.json")) as f:
    scenario = json.load(f).get(kind, {})



def alive(marker):
    try:
        os.kill(int(marker.split(".")[1]), 0)
        return True
    except (ValueError, ProcessLookupError):
        return False


# A marker per running run: running.<pid> beside the script.
others = [m for m in os.listdir(HERE) if m.startswith("running.") and alive(m)]
MARKER = os.path.join(HERE, "running.%d" % os.getpid())
write(MARKER, "")
atexit.register(lambda: os.path.exists(MARKER) and os.remove(MARKER))

cwd = os.getcwd()
log({"kind": kind, "args": args, "cwd": cwd,
     "cwdMode": oct(os.stat(cwd).st_mode & 0o777),
     "present": [name for name in EXCHANGE if os.path.exists(name)],
     "othersRunning": len(others)})

if "status" in scenario:
    write("status", scenario["status"])
if "waitFor" in scenario:
    write(os.path.join(HERE, kind + ".started"), "")
    wait_until(lambda: os.path.exists(os.path.join(HERE, scenario["waitFor"])), 60)
if scenario.get("askCode"):
    write("code.json", "{}")
    handed = wait_until(lambda: not os.path.exists("code.json"), 90)
    entry = {"kind": kind, "codeAnswered": handed}
    if os.path.exists("codeOut.json"):
        with open("codeOut.json") as f:
            entry["codeOut"] = f.read()
        entry["codeOutMode"] = oct(os.stat("codeOut.json").st_mode & 0o777)
    log(entry)
if "err" in scenario:
    write("err.json", scenario["err"])
if "finalStatus" in scenario:
    write("status", scenario["finalStatus"])
if scenario.get("crash"):
    os.kill(os.getpid(), signal.SIGKILL)
sys.exit(scenario.get("exit", 0))
