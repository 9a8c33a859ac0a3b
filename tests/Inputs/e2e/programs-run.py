"""Reads the -v output of a driver run on standard input and prints, for each
command line shown, the name of the program it starts after checking that the
program is given by an absolute path to an executable file."""
import os
import sys

status = 0
for line in sys.stdin:
    if not line.startswith(" /"):
        continue
    program = line.split()[0]
    if not (os.path.isabs(program) and os.path.isfile(program) and os.access(program, os.X_OK)):
        print(f"not an executable file: {program}")
        status = 1
        continue
    print(os.path.basename(program), os.path.realpath(program))
sys.exit(status)
