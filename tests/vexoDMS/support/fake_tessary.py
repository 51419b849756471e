#!/usr/bin/python3
# Stand-in for the ONVIF helper program in tests. It answers per scenario
# (tessary.scenario.json beside it) by writing the exchange files the server
# names on its command line, logs every run (tessary.log, one JSON object a
# line), and counts the runs that are going at once (tessary.running:
# "<running> <peak>"). A scenario can hold a run back until a file appears
# beside it ("scanWaitFor" for the scan, "waitFor" in a connect answer), so
# that a test decides when each part of a search goes on.
import fcntl
import json
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def locked_append(name, text):
    with open(os.path.join(HERE, name), "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.write(text)


def log(entry):
    locked_append("tessary.log", json.dumps(entry) + "\n")


def count(delta):
    with open(os.path.join(HERE, "tessary.running"), "a+") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.seek(0)
        parts = f.read().split() or ["0", "0"]
        running = int(parts[0]) + delta
        peak = max(int(parts[1]), running)
        f.seek(0)
        f.truncate()
        f.write("%d %d" % (running, peak))


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


PARENT = os.getppid()


def wait_for(name):
    # Gives up when the server that started it has gone.
    while name and not os.path.exists(os.path.join(HERE, name)):
        if os.getppid() != PARENT:
            sys.exit(1)
        time.sleep(0.05)


def on_term(*_):
    log({"terminated": sys.argv[1]})
    count(-1)
    sys.exit(0)


signal.signal(signal.SIGTERM, on_term)
with open(os.path.join(HERE, "tessary.scenario.json")) as f:
    scenario = json.load(f)
count(+1)
args = sys.argv[1:]
if args and args[0] == "connect":
    _, error_path, url, login, password, result_path = args
    log({"run": "connect", "url": url, "login": login, "password": password})
    answer = scenario.get("connect", {}).get(url, {}).get(login, {"error": "{\"error\": \"auth\"}"})
    time.sleep(answer.get("sleep", 0))
    wait_for(answer.get("waitFor"))
    if "result" in answer:
        write(result_path, answer["result"])
    if "error" in answer:
        write(error_path, answer["error"])
else:
    log({"run": "scan"})
    while scenario.get("scanHang"):
        time.sleep(0.1)
    wait_for(scenario.get("scanWaitFor"))
    if "scan" in scenario:
        write(args[0], scenario["scan"])
count(-1)
