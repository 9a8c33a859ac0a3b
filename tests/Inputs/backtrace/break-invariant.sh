#!/bin/sh
# usage: break-invariant.sh SYMBOLS PROGRAM ARGUMENT...
# Runs PROGRAM under gdb and, when it first reaches execute(), sets the
# spec-function nesting depth to 1, so that the driver's own check that no
# command runs from inside a spec function fails for real: the driver then
# reports an internal error with the call stack it is really in.  Addresses
# come from SYMBOLS (a copy of the program that still has its symbol table),
# so that a program stripped of everything can be broken in the same place.
# Exits with the program's status.
set -e
symbols=$1
shift
address() {
  nm "$symbols" | awk -v name="$1" '$3 == name { print "0x" $1; exit }'
}
execute=$(address _Z7executev)
depth=$(address spec_function_depth)
[ -n "$execute" ] && [ -n "$depth" ] || { echo "no execute() or depth in $symbols" >&2; exit 99; }
exec gdb -q -batch -nx \
  -ex 'set disable-randomization off' \
  -ex "break *$execute" -ex run \
  -ex "set var *(int *) $depth = 1" \
  -ex continue -ex 'quit $_exitcode' \
  --args "$@" </dev/null >/dev/null
