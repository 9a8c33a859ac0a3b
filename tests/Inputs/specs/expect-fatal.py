#!/usr/bin/env python3
"""Runs a driver once per malformed specs file and checks the fatal error.

    expect-fatal.py [--empty-dir DIR] CASES DRIVER ARG...

CASES has one case a line: the expected message, a tab, and the file's
content as a Python string literal (so that carriage returns and missing
final newlines can be written). Each content goes to a file of its own,
given with -specs=; the driver must print exactly "DRIVER: fatal error:
MESSAGE" and "compilation terminated.", run nothing, and exit with 1. A
message or a content may name the case's own file as FILE. With --empty-dir,
DIR (the runs' TMPDIR) must be empty after every case: whatever temporary
files the driver made before the error are gone.
"""
import ast
import os
import subprocess
import sys

argv = sys.argv[1:]
empty_dir = None
if argv[0] == "--empty-dir":
    empty_dir, argv = argv[1], argv[2:]
cases_file, driver, args = argv[0], argv[1], argv[2:]
failures = 0
for number, line in enumerate(open(cases_file, encoding="utf-8").read().splitlines(), 1):
    if not line or line.startswith("#"):
        continue
    message, content = line.split("\t", 1)
    name = "case%d.specs" % number
    with open(name, "wb") as f:
        f.write(ast.literal_eval(content).replace("FILE", name).encode("utf-8"))
    message = message.replace("FILE", name)
    run = subprocess.run([driver, "-specs=" + name] + args, capture_output=True, text=True)
    expected = "%s: fatal error: %s\ncompilation terminated.\n" % (driver, message)
    left = sorted(os.listdir(empty_dir)) if empty_dir else []
    if run.returncode != 1 or run.stderr != expected or left:
        failures += 1
        print("case %d (%s): status %d, files left %s, stderr:\n%s" % (
            number, content, run.returncode, left, run.stderr))
        for name in left:
            os.unlink(os.path.join(empty_dir, name))
print("%d passed, %d failed" % (sum(1 for l in open(cases_file) if l.strip() and not l.startswith("#")) - failures, failures))
sys.exit(1 if failures else 0)
