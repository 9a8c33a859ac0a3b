"""Runs a program with a limit on the size of the files it writes.

  file-size-limit.py [--keep-sigxfsz] BYTES PROGRAM [ARGUMENT...]

A write past BYTES fails with EFBIG: SIGXFSZ, which would end the program
first, is ignored (the disposition survives exec), unless --keep-sigxfsz
leaves it at its default action.  Works without privileges, unlike a small
mounted file system.
"""
import os
import resource
import signal
import sys

args = sys.argv[1:]
keep = args[:1] == ["--keep-sigxfsz"]
if keep:
    args = args[1:]
if len(args) < 2:
    sys.exit(__doc__)
limit = int(args[0])
signal.signal(signal.SIGXFSZ, signal.SIG_DFL if keep else signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
os.execvp(args[1], args[1:])
