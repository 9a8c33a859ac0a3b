#!/usr/bin/env python3
"""The SARIF writer's peak memory and time per result, against another revision.

  tools/bench-sarif.py BUILD [--base REV] [--base-dir DIR] [--results N] [--runs R]

Runs BUILD/bin/bench-sarif (see tools/bench-sarif.cc) R times (default 3) with N results
(default 100,000) and prints the medians: the log's size, the peak resident memory and
its ratio to the log's size, and the time and the processor time per result.  With --base, the same benchmark
is built from revision REV of this repository (its tree exported with git archive into
DIR, default a scratch directory that is removed afterwards; the benchmark's source is
copied in when REV has none) and run alternately with BUILD's, so that both see the
same machine load.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TARGET = """
add_executable(bench-sarif bench-sarif.cc)
target_link_libraries(bench-sarif PRIVATE velk_diagnostics velk_line_map_builder)
"""


def build_base(rev, tree):
    """Exports REV into TREE, adds the benchmark when it lacks it, builds it; the program."""
    os.makedirs(tree, exist_ok=True)
    archive = subprocess.run(["git", "-C", ROOT, "archive", rev], check=True,
                             stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
    tools = os.path.join(tree, "tools")
    with open(os.path.join(tools, "CMakeLists.txt")) as cmake:
        has_benchmark = "bench-sarif" in cmake.read()
    if not has_benchmark:
        shutil.copy(os.path.join(HERE, "bench-sarif.cc"), tools)
        with open(os.path.join(tools, "CMakeLists.txt"), "a") as cmake:
            cmake.write(TARGET)
    build = os.path.join(tree, "build")
    subprocess.run(["cmake", "-S", tree, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_C_COMPILER=clang",
                    "-DCMAKE_CXX_COMPILER=clang++", "-DVELK_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", build, "-j8", "bench-sarif"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "bin", "bench-sarif")


def run(program, results):
    out = subprocess.run([program, str(results)], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    return {k: float(v) for k, v in (field.split("=") for field in out.split())}


def summary(name, samples):
    log = statistics.median(s["log_bytes"] for s in samples)
    peak = statistics.median(s["peak_rss_kib"] for s in samples) * 1024
    us = statistics.median(s["us_per_result"] for s in samples)
    cpu = statistics.median(s["cpu_us_per_result"] for s in samples)
    per_result = peak / samples[0]["results"]
    print(f"{name}: log {log / 2**20:.1f} MiB, peak {peak / 2**20:.1f} MiB "
          f"({peak / log:.2f}x the log, {per_result / 1024:.2f} KiB per result), "
          f"{us:.1f} us per result ({cpu:.1f} us of processor time)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--base")
    parser.add_argument("--base-dir")
    parser.add_argument("--results", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    programs = {"this build": os.path.join(args.build, "bin", "bench-sarif")}
    scratch = None
    if args.base:
        tree = args.base_dir
        if not tree:
            scratch = tempfile.mkdtemp(prefix="bench-sarif-base-")
            tree = scratch
        programs[args.base] = build_base(args.base, tree)
    try:
        samples = {name: [] for name in programs}
        for _ in range(args.runs):
            for name, program in programs.items():
                samples[name].append(run(program, args.results))
        for name in programs:
            summary(name, samples[name])
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
