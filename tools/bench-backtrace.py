#!/usr/bin/env python3
"""Measures the backtrace reader, side by side with llvm-symbolizer in one run.

  tools/bench-backtrace.py BUILD-DIR [RUNS]

1. `trace-probe symbolize` over 10,000 addresses of the driver `velk` (taken
   from its own line table, the same seeded sample every run) against
   `llvm-symbolizer-14 --no-demangle --inlines` on the same addresses; also
   how many of the answers agree frame for frame, and how many differ only in
   the name of the outermost frame (which llvm-symbolizer takes from the
   symbol table).
2. The first backtrace of a driver internal error, loading the driver's own
   debug data: `velk -### -c x.c` under gdb, which breaks one of the driver's
   invariants so that an assertion fails, against the same command under the
   same gdb commands leaving the invariant whole; the difference is the
   internal error's cost, nearly all of it the backtrace.
Each pair of commands runs in turn; every figure is the median over the runs
with the smallest and largest in brackets, and the ratio and the difference
are taken pair by pair.
"""
import os
import random
import subprocess
import sys
import tempfile

import bench_pairs

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "Inputs", "backtrace"))
from compare_symbolizer import blocks, llvm_frames  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    velk = os.path.join(build, "bin", "velk")
    probe = os.path.join(build, "bin", "trace-probe")
    lines = subprocess.run(["llvm-dwarfdump-14", "--debug-line", velk], check=True,
                           capture_output=True, text=True).stdout
    addresses = sorted({int(l.split()[0], 16) for l in lines.splitlines()
                        if l.startswith("0x") and "end_sequence" not in l})
    random.seed(16)
    sample = random.sample(addresses, 10000)
    ours_in = "".join("%x\n" % a for a in sample)
    theirs_in = "".join("0x%x\n" % a for a in sample)
    symbolizer = ["llvm-symbolizer-14", "--no-demangle", "--inlines", "--obj=" + velk]

    ours = subprocess.run([probe, "symbolize", velk], input=ours_in, capture_output=True,
                          text=True, check=True).stdout
    theirs = subprocess.run(symbolizer, input=theirs_in, capture_output=True, text=True,
                            check=True).stdout
    agree = outer_name = 0
    for a, b in zip(blocks(ours), blocks(theirs)):
        converted = llvm_frames(b)
        agree += a == converted
        # llvm-symbolizer names the outermost frame after the symbol table,
        # which may hold an alias of the same address (a complete-object
        # constructor for the base-object one the debug data names).
        outer_name += (a != converted and len(a) == len(converted) and a[:-1] == converted[:-1]
                       and a[-1].split(" ", 1)[1] == converted[-1].split(" ", 1)[1])
    with tempfile.TemporaryDirectory() as work:
        ours_file = os.path.join(work, "ours.in")
        theirs_file = os.path.join(work, "theirs.in")
        with open(ours_file, "w") as f:
            f.write(ours_in)
        with open(theirs_file, "w") as f:
            f.write(theirs_in)
        t_ours, t_theirs = bench_pairs.paired(
            [{"cmd": [probe, "symbolize", velk], "stdin": ours_file}],
            [{"cmd": symbolizer, "stdin": theirs_file}], runs)
        print("symbolize 10000 addresses of velk, %d pairs: trace-probe %s ms, "
              "llvm-symbolizer %s ms, %sx faster; %d of 10000 answers agree, %d more differ "
              "only in the outermost function's name"
              % (runs, bench_pairs.spread(t_ours, 1e3), bench_pairs.spread(t_theirs, 1e3),
                 bench_pairs.spread(bench_pairs.ratios(t_theirs, t_ours)), agree, outer_name))

        # A driver's input cannot break its invariants, so one is broken for
        # real, as tests/Inputs/backtrace/break-invariant.sh does: under gdb the
        # spec-function nesting depth is set to 1 when execute() is first
        # reached, and the driver's check that no command runs from inside a spec
        # function fails.  The yardstick runs under the same gdb commands, the
        # depth set to the 0 it already holds.
        def under_gdb(depth):
            return [{"cmd": ["gdb", "-q", "-batch", "-nx", "-ex", "set disable-randomization off",
                             "-ex", "symbol-file " + velk, "-ex", "break _Z7executev",
                             "-ex", "run", "-ex", "set var *(int *) &spec_function_depth = %d"
                             % depth, "-ex", "delete", "-ex", "continue",
                             "-ex", "quit $_exitcode == %d ? 0 : 1" % (4 if depth else 0),
                             "--args", velk, "-###", "-c", "x.c"], "cwd": work}]
        failed = subprocess.run(under_gdb(1)[0]["cmd"], cwd=work, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True)
        if failed.returncode != 0 or "internal compiler error" not in failed.stderr \
                or "assertion_failure" not in failed.stderr:
            sys.exit("the broken invariant did not end in an internal error with a "
                     "backtrace:\n" + failed.stderr)
        (with_ice, without), (ice_cpu, without_cpu) = bench_pairs.in_turn_both(
            [under_gdb(1), under_gdb(0)], runs)
    print("internal error with its first backtrace, %d pairs: %s ms, the same command "
          "without it %s ms: the backtrace takes %s ms wall, %s ms processor time"
          % (runs, bench_pairs.spread(with_ice, 1e3), bench_pairs.spread(without, 1e3),
             bench_pairs.spread(bench_pairs.differences(with_ice, without), 1e3),
             bench_pairs.spread(bench_pairs.differences(ice_cpu, without_cpu), 1e3)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
