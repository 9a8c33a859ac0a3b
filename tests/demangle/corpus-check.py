#!/usr/bin/env python3
"""Corpus check of the C++ symbol demangler.

Gathers the mangled names that the C++ shared libraries of this machine export
(llvm-nm -D --defined-only), feeds them to demangle-names and checks that every
name demangles, except the ones over the length limit, and that the tool ends
normally with one output line per name.  With --time it also times the whole
run next to llvm-cxxfilt on the same names.

  corpus-check.py [--sample N] [--time] [--tool PATH] [LIBRARY...]
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

DEFAULT_LIBRARIES = [
    "/usr/lib/x86_64-linux-gnu/libLLVM-*.so.1",
    "/usr/lib/x86_64-linux-gnu/libclang-cpp.so.*[0-9]",
    "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
    "/usr/lib/x86_64-linux-gnu/libboost_*.so.*[0-9]",
    "/usr/lib/x86_64-linux-gnu/libgrpc++.so.*[0-9]",
    "/usr/lib/x86_64-linux-gnu/libprotobuf.so.*[0-9]",
    "/usr/lib/x86_64-linux-gnu/libicuuc.so.*[0-9]",
    "/usr/lib/x86_64-linux-gnu/libicui18n.so.*[0-9]",
    "/usr/lib/aarch64-linux-gnu/libstdc++.so.6",
]
# Names longer than this are never demangled.
LENGTH_LIMIT = 1024
# The vector-function names of the maths library ("_ZGV", ISA, mask, lanes,
# parameter kinds, "_", scalar name) share the prefix but are no C++ names.
VECTOR_FUNCTION = re.compile(r"^_ZGV[a-zA-Z][MN][0-9]+[a-zA-Z0-9]*_[A-Za-z_][A-Za-z0-9_]*$")


def libraries(patterns):
    seen = set()
    result = []
    for pattern in patterns:
        for path in sorted(glob.glob(pattern)):
            real = os.path.realpath(path)
            if real not in seen and os.path.isfile(real):
                seen.add(real)
                result.append(real)
    return result


def exported_names(paths):
    names = set()
    for path in paths:
        out = subprocess.run(["llvm-nm", "-D", "--defined-only", path], capture_output=True,
                             text=True, errors="replace")
        if out.returncode != 0:
            continue
        for line in out.stdout.splitlines():
            fields = line.split()
            if not fields:
                continue
            name = fields[-1].split("@", 1)[0]
            if name.startswith("_Z") or name.startswith("_GLOBAL_"):
                names.add(name)
    return sorted(names)


def run(command, text):
    start = time.perf_counter()
    out = subprocess.run(command, input=text, capture_output=True, text=True, errors="replace")
    return out, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample", type=int, default=0,
                        help="check about this many names, spread over the corpus")
    parser.add_argument("--time", action="store_true", help="time llvm-cxxfilt as well")
    parser.add_argument("--tool", default="demangle-names")
    parser.add_argument("--all", action="store_true",
                        help="every shared library under /usr/lib/x86_64-linux-gnu")
    parser.add_argument("libraries", nargs="*")
    args = parser.parse_args()

    patterns = args.libraries or DEFAULT_LIBRARIES
    if args.all:
        patterns = ["/usr/lib/x86_64-linux-gnu/*.so*", "/usr/lib/llvm-*/lib/*.so*"]
    paths = libraries(patterns)
    if not paths:
        print("corpus-check: no C++ shared libraries found; nothing checked")
        return 0
    names = exported_names(paths)
    if args.sample and len(names) > args.sample:
        step = len(names) / args.sample
        names = [names[int(i * step)] for i in range(args.sample)]
    text = "".join(name + "\n" for name in names)

    out, elapsed = run([args.tool], text)
    failures = []
    if out.returncode != 0:
        failures.append("%s ended with status %d: %s" % (args.tool, out.returncode,
                                                          out.stderr.strip()[-2000:]))
    lines = out.stdout.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(names):
        failures.append("%d output lines for %d names" % (len(lines), len(names)))
    over = 0
    vector = 0
    for name, line in zip(names, lines):
        if VECTOR_FUNCTION.match(name):
            vector += 1
            continue
        if len(name) > LENGTH_LIMIT:
            over += 1
            if line != "(none)":
                failures.append("over the length limit but demangled: %s" % name)
        elif line == "(none)":
            failures.append("not demangled: %s" % name)
    print("corpus-check: %d libraries, %d names (%d over the length limit, %d vector-function "
          "names), %.3f s" % (len(paths), len(names), over, vector, elapsed))
    if args.time:
        ref, ref_elapsed = run(["llvm-cxxfilt"], text)
        print("corpus-check: demangle-names %.3f s, llvm-cxxfilt %.3f s" % (elapsed, ref_elapsed))
    for failure in failures[:50]:
        print("error: " + failure)
    if len(failures) > 50:
        print("error: ... and %d more" % (len(failures) - 50))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
