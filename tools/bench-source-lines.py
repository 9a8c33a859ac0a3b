#!/usr/bin/env python3
"""Measures quoting source lines in an order other than ascending.

  tools/bench-source-lines.py BUILD-DIR [RUNS]

One run of `diag-emit --caret` reports 10,000 warnings at lines of a
1,000,000-line file (the same seeded sample every time), once in ascending
order and once in random order; both should cost about the same, since the
file cache finds a line from its line records in either direction.  For
comparison, clang reports the same count of caret diagnostics at the same
lines: a file of the same line count holding a `#warning` at each of them,
with -fsyntax-only -fcaret-diagnostics.  Prints the median wall times and
the ratios.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

LINES = 1000000
REPORTS = 10000


def median_time(command, runs, cwd):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              cwd=cwd)
        times.append(time.perf_counter() - start)
    return statistics.median(times), done


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    emit = os.path.join(build, "bin", "diag-emit")
    sample = random.Random(23).sample(range(1, LINES + 1), REPORTS)
    warned = set(sample)
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "m.c"), "w") as f:
            for i in range(1, LINES + 1):
                f.write("int v%d = %d; /* a line of a usual length */\n" % (i, i))
        with open(os.path.join(scratch, "w.c"), "w") as f:
            for i in range(1, LINES + 1):
                f.write("#warning w\n" if i in warned else "/* a line of a usual length */\n")

        def emit_command(order):
            command = [emit, "--name=velk", "--caret"]
            for line in order:
                command += ["@warning_at=m.c:%d:5" % line, "w"]
            return command

        results = {}
        for name, order in (("ascending", sorted(sample)), ("random", sample)):
            seconds, done = median_time(emit_command(order), runs, scratch)
            quoted = done.stderr.count(b"    ^\n")
            if quoted != REPORTS:
                sys.exit("diag-emit quoted %d lines, not %d" % (quoted, REPORTS))
            results[name] = seconds
        clang = ["clang", "-fsyntax-only", "-fcaret-diagnostics", "-fno-color-diagnostics",
                 "w.c"]
        seconds, done = median_time(clang, runs, scratch)
        warnings = done.stderr.count(b"warning: w")
        if warnings != REPORTS:
            sys.exit("clang reported %d warnings, not %d" % (warnings, REPORTS))
        results["clang"] = seconds

    print("%d caret diagnostics on a %d-line file, medians of %d runs:" % (REPORTS, LINES, runs))
    print("  ascending lines  %.3f s" % results["ascending"])
    print("  random lines     %.3f s (%.2fx ascending)"
          % (results["random"], results["random"] / results["ascending"]))
    print("  clang            %.3f s (random order %.2fx clang's time)"
          % (results["clang"], results["random"] / results["clang"]))


if __name__ == "__main__":
    main()
