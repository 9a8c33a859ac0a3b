"""Runs a table of command lines of one driver program and prints, for each,
the command line, what the driver printed (standard error, then standard
output) without the lines that every run prints the same way under -v and
-###, and the exit status.

Usage: run-cases.py TABLE PROGRAM [ARGUMENT...]
Each non-empty line of TABLE that does not start with '#' is one command
line, split like a shell would (no expansion), run as PROGRAM, the fixed
ARGUMENTs, then the words of the line. "{INPUTS}" in a line stands for this
fixture directory. Of the LINKWRAP_VELK_OPTIONS lines that precede every
command only the first of a run is kept.
"""
import os
import shlex
import subprocess
import sys

NOISE = ("Using built-in specs.", "Target: ", "Configured with: ", "Thread model: ",
         "Supported LTO compression algorithms: ", "velk version ", "COMPILER_PATH=",
         "LIBRARY_PATH=", "LINKWRAP_VELK=")


def main():
    table, program, fixed = sys.argv[1], sys.argv[2], sys.argv[3:]
    inputs = os.path.dirname(os.path.abspath(__file__))
    with open(table) as f:
        lines = [l.strip() for l in f]
    for line in lines:
        if not line or line.startswith("#"):
            continue
        words = shlex.split(line.replace("{INPUTS}", inputs))
        result = subprocess.run([program] + fixed + words, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        print("$ " + line)
        seen_options = False
        for text in result.stderr.decode().splitlines() + result.stdout.decode().splitlines():
            if text.startswith(NOISE):
                continue
            if text.startswith("LINKWRAP_VELK_OPTIONS="):
                if seen_options:
                    continue
                seen_options = True
            print(text)
        print("status=%d" % result.returncode)


main()
