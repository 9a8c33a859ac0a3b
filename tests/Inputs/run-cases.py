"""Runs a table of command lines of one program and prints, for each, the
command line, what the program printed (standard error, then standard
output) and its exit status.

Usage: run-cases.py [--skip-common-lines] TABLE [PROGRAM [ARGUMENT...]]

Each non-empty line of TABLE that does not start with '#' is one command
line, split like a shell would (no expansion), run as PROGRAM (default
velk), the fixed ARGUMENTs, then the words of the line. NAME=VALUE words
before the first argument are set in the environment of that command only.
"{PWD}" in a line stands for the current directory (the line is printed as
written).

--skip-common-lines leaves out the lines that every run of a driver prints
the same way under -v and -### (the banner and configuration lines, the
exported paths), and of the LINKWRAP_VELK_OPTIONS lines that precede every
command keeps only the first of a run; the output is then printed line by
line. Without it the output is printed as it came.
"""
import os
import shlex
import subprocess
import sys

COMMON_LINES = ("Using built-in specs.", "Target: ", "Configured with: ", "Thread model: ",
                "Supported LTO compression algorithms: ", "velk version ", "COMPILER_PATH=",
                "LIBRARY_PATH=", "LINKWRAP_VELK=")


def print_skipping_common_lines(stderr, stdout):
    seen_options = False
    for text in stderr.splitlines() + stdout.splitlines():
        if text.startswith(COMMON_LINES):
            continue
        if text.startswith("LINKWRAP_VELK_OPTIONS="):
            if seen_options:
                continue
            seen_options = True
        print(text)


def main():
    args = sys.argv[1:]
    skip_common = bool(args) and args[0] == "--skip-common-lines"
    if skip_common:
        args = args[1:]
    if not args:
        sys.exit(__doc__)
    table, program, fixed = args[0], (args[1] if len(args) > 1 else "velk"), args[2:]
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
        result = subprocess.run([program] + fixed + words, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        print("$ " + line)
        if skip_common:
            print_skipping_common_lines(result.stderr.decode(), result.stdout.decode())
        else:
            sys.stdout.write(result.stderr.decode())
            sys.stdout.write(result.stdout.decode())
        print("status=%d" % result.returncode)


main()
