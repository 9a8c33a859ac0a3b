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
   debug data: `velk -specs=F -### -c x.c`, where F's self spec trips an
   assertion, against the same command without F; the difference is the
   backtrace's cost.
Prints the median wall times and the ratios.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "Inputs", "backtrace"))
from compare_symbolizer import blocks, llvm_frames  # noqa: E402


def median_time(command, runs, stdin=None, cwd=None):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, input=stdin, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=cwd)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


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
    t_ours = median_time([probe, "symbolize", velk], runs, ours_in.encode())
    t_theirs = median_time(symbolizer, runs, theirs_in.encode())
    print("symbolize 10000 addresses of velk: trace-probe %.1f ms, llvm-symbolizer %.1f ms, "
          "%.1fx faster; %d of 10000 answers agree, %d more differ only in the outermost "
          "function's name" % (t_ours * 1e3, t_theirs * 1e3, t_theirs / t_ours, agree, outer_name))

    with tempfile.TemporaryDirectory() as work:
        specs = os.path.join(work, "ice.specs")
        with open(specs, "w") as f:
            f.write("*self_spec:\n+ %:replace-outfile(a)\n")
        with_ice = median_time([velk, "-specs=" + specs, "-###", "-c", "x.c"], runs, cwd=work)
        without = median_time([velk, "-###", "-c", "x.c"], runs, cwd=work)
    print("internal error with its first backtrace: %.1f ms, the same command without it "
          "%.1f ms: the backtrace takes %.1f ms" % (with_ice * 1e3, without * 1e3,
                                                    (with_ice - without) * 1e3))
    return 0


if __name__ == "__main__":
    sys.exit(main())
