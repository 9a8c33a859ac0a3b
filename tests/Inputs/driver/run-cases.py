"""Runs a table of driver command lines and prints, for each, the command,
its output (standard error, then standard output) and its exit status.

Usage: run-cases.py TABLE [PROGRAM]
Each non-empty line of TABLE that does not start with '#' is one command
line, split like a shell would (no expansion); the program is PROGRAM
(default velk). NAME=VALUE words before the first argument are set in the
environment of that command only. "{PWD}" in a line stands for the current
directory (it is printed as written).
"""
import os
import shlex
import subprocess
import sys


def main():
    table, program = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "velk")
    with open(table) as f:
        lines = [l.strip() for l in f]
    for line in lines:
        if not line or line.startswith("#"):
            continue
        words = shlex.split(line.replace("{PWD}", os.getcwd()))
        env = dict(os.environ)
        while words and "=" in words[0] and not words[0].startswith("-"):
            name, value = words.pop(0).split("=", 1)
            env[name] = value
        result = subprocess.run([program] + words, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        print("$ " + line)
        sys.stdout.write(result.stderr.decode())
        sys.stdout.write(result.stdout.decode())
        print("status=%d" % result.returncode)


main()
