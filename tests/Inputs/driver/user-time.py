#!/usr/bin/env python3
"""Runs a command and says whether its user CPU time stayed within a bound.

    user-time.py SECONDS -- COMMAND...

Prints "within SECONDS s" or "over SECONDS s: USED s" (or "killed" when it
still ran after twenty times the bound of wall time).  User time leaves out what the
system spends for the command (making and deleting files, say) and what a
busy machine takes from it, so that a bound on the command's own work can be
generous and still tell linear from quadratic cost.  The command's standard
error is ours; its status is not judged.
"""
import os
import subprocess
import sys

limit = float(sys.argv[1])
command = sys.argv[3:]
child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
try:
    child.wait(timeout=limit * 20)
except subprocess.TimeoutExpired:
    child.kill()
    child.wait()
    print("killed")
    sys.exit(0)
used = os.times().children_user
print("within %g s" % limit if used <= limit else "over %g s: %.2f s" % (limit, used))
