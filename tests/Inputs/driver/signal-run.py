#!/usr/bin/env python3
"""Runs a driver with the termination signals at their default action and
reports how it ended.

    signal-run.py [--fsize BYTES] [--send SIGNAL --when FILE] -- COMMAND...

--fsize limits the size of the files the driver writes (RLIMIT_FSIZE).
--send waits until FILE exists (a stand-in child makes it once it runs),
then sends SIGNAL to the driver's process alone, not to its group. The last
line printed is "signal NAME" or "exit STATUS"; with --when, the line before
it says whether the process whose pid FILE holds is still alive.  The driver
runs in a process group of its own, which is killed at the end, so that no
process the driver left behind outlives the test.
"""
import os
import resource
import signal
import subprocess
import sys
import time

args = sys.argv[1:]
fsize = send = when = None
while args[0] != "--":
    if args[0] == "--fsize":
        fsize = int(args[1])
    elif args[0] == "--send":
        send = getattr(signal, args[1])
    elif args[0] == "--when":
        when = args[1]
    args = args[2:]
command = args[1:]


def prepare():
    os.setpgid(0, 0)
    # Python ignores SIGPIPE and SIGXFSZ, and a driver keeps ignored what it
    # inherits ignored.
    for s in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(s, signal.SIG_DFL)
    if fsize is not None:
        resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))


driver = subprocess.Popen(command, preexec_fn=prepare)


def kill_group():
    try:
        os.killpg(driver.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


child = None
if send is not None:
    deadline = time.time() + 60
    while not os.path.exists(when) or not open(when).read().strip():
        if time.time() > deadline or driver.poll() is not None:
            print("the child never started")
            kill_group()
            driver.wait()
            sys.exit(1)
        time.sleep(0.02)
    child = int(open(when).read())
    os.kill(driver.pid, send)
try:
    status = driver.wait(timeout=90)
except subprocess.TimeoutExpired:
    print("the driver did not end")
    kill_group()
    status = driver.wait()
if child is not None:
    try:
        os.kill(child, 0)
        print("child still running")
    except ProcessLookupError:
        print("child ended")
kill_group()
if status < 0:
    print("signal " + signal.Signals(-status).name)
else:
    print("exit %d" % status)
