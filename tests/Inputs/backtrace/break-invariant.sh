#!/bin/sh
# usage: break-invariant.sh SYMBOLS PROGRAM ARGUMENT...
# Runs PROGRAM under gdb and, when it first reaches execute(), sets the
# spec-function nesting depth to 1, so that the driver's own check that no
# command runs from inside a spec function fails for real: the driver then
# reports an internal error with the call stack it is really in.  gdb finds
# the two places through SYMBOLS (a copy of the program that still has its
# symbol table, relocated with it where the program is position-independent),
# so that a program stripped of everything can be broken in the same place.
# Exits with the program's status.
set -e
symbols=$1
shift
exec gdb -q -batch -nx \
  -ex 'set disable-randomization off' \
  -ex "symbol-file $symbols" \
  -ex 'break _Z7executev' -ex run \
  -ex 'set var *(int *) &spec_function_depth = 1' \
  -ex continue -ex 'quit $_exitcode' \
  --args "$@" </dev/null >/dev/null
