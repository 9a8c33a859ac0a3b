#!/usr/bin/env python3
"""Measures quoting source lines in an order other than ascending.

  tools/bench-source-lines.py BUILD-DIR [RUNS]

One run of `diag-emit --caret` reports 10,000 warnings at lines of a
1,000,000-line file (the same seeded sample every time), once in ascending
order and once in random order; both should cost about the same, since the
file cache finds a line from its line records in either direction.  For
comparison, clang reports the same count of caret diagnostics at the same
lines: a file of the same line count holding a `#warning` at each of them,
with -fsyntax-only -fcaret-diagnostics.  The three commands run in turn;
every figure is the median over the runs with the smallest and largest in
brackets, and the ratios are taken round by round.
"""
import os
import random
import subprocess
import sys
import tempfile

import bench_pairs

LINES = 1000000
REPORTS = 10000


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

        ascending = emit_command(sorted(sample))
        shuffled = emit_command(sample)
        clang = ["clang", "-fsyntax-only", "-fcaret-diagnostics", "-fno-color-diagnostics",
                 "w.c"]
        for command, marker in ((ascending, b"    ^\n"), (shuffled, b"    ^\n"),
                                (clang, b"warning: w")):
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  cwd=scratch)
            if done.stderr.count(marker) != REPORTS:
                sys.exit("%s reported %d of the %d diagnostics"
                         % (command[0], done.stderr.count(marker), REPORTS))
        up, rand, theirs = bench_pairs.in_turn(
            [[{"cmd": c, "cwd": scratch}] for c in (ascending, shuffled, clang)], runs)

    print("%d caret diagnostics on a %d-line file, %d rounds:" % (REPORTS, LINES, runs))
    print("  ascending lines  %s s" % bench_pairs.spread(up, 1, 3))
    print("  random lines     %s s (%sx ascending)"
          % (bench_pairs.spread(rand, 1, 3),
             bench_pairs.spread(bench_pairs.ratios(rand, up), 1, 2)))
    print("  clang            %s s (random order %sx clang's time)"
          % (bench_pairs.spread(theirs, 1, 3),
             bench_pairs.spread(bench_pairs.ratios(rand, theirs), 1, 2)))


if __name__ == "__main__":
    main()
