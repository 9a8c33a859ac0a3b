#!/usr/bin/env python3
"""Builds the DWARF lookup fixture (tests/Inputs/backtrace/dwarf-sample*).

  build-dwarf-sample.py [--target=TRIPLE] OUTPUT CFLAG...

Compiles the C++ and the C unit with clang and the given flags and links
them into OUTPUT: for the host with clang, for an AArch64 triple with
-ffreestanding and the AArch64 binutils' linker (with -EB for a big-endian
triple), entry point main and no C library.  A missing tool fails.
"""
import os
import subprocess
import sys

inputs = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "Inputs",
                      "backtrace")


def run(argv):
    try:
        subprocess.run(argv, check=True)
    except FileNotFoundError:
        sys.exit(f"build-dwarf-sample: {argv[0]} not found")
    except subprocess.CalledProcessError as e:
        sys.exit(f"build-dwarf-sample: {' '.join(argv)} failed ({e.returncode})")


args = sys.argv[1:]
target = None
if args and args[0].startswith("--target="):
    target = args.pop(0)[len("--target="):]
out, flags = args[0], args[1:]
cc = os.path.join(os.path.abspath(inputs), "dwarf-sample.cc")
c = os.path.join(os.path.abspath(inputs), "dwarf-sample-mix.c")
# Objects beside the output, so that split units find their .dwo files.
objs = [out + "-sample.o", out + "-mix.o"]
cross = ["--target=" + target, "-ffreestanding"] if target else []
run(["clang++"] + cross + flags + ["-fno-exceptions", "-c", cc, "-o", objs[0]])
run(["clang", "-x", "c"] + cross + flags + ["-c", c, "-o", objs[1]])
if target:
    endian = ["-EB"] if target.startswith("aarch64_be") else []
    run(["aarch64-linux-gnu-ld"] + endian + ["-e", "main", "-o", out] + objs)
else:
    run(["clang++", "-o", out] + objs)
