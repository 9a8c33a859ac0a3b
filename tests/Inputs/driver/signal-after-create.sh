#!/bin/sh
# usage: signal-after-create.sh AFTER CREATOR PROGRAM ARGUMENT...
# Runs PROGRAM under gdb.  Once it has reached the function AFTER, it is
# stopped when the function CREATOR first returns (the file CREATOR makes
# exists; whoever called it has not yet recorded it anywhere), sends itself
# SIGTERM right there, and goes on.  The functions are given by their symbol
# names.  Prints the value CREATOR returned (gdb's line), then how PROGRAM
# ended: "ended: exit N, signal M", with -1 for the one that does not apply.
after=$1 creator=$2
shift 2
gdb -q -batch -nx \
  -ex 'set disable-randomization off' \
  -ex 'handle SIGTERM nostop noprint pass' \
  -ex "break $after" -ex run -ex "delete 1" \
  -ex "tbreak $creator" -ex continue -ex finish \
  -ex 'call (int) raise(15)' \
  -ex continue \
  -ex 'printf "ended: exit %d, signal %d\n", $_isvoid($_exitcode) ? -1 : $_exitcode, $_isvoid($_exitsignal) ? -1 : $_exitsignal' \
  --args "$@" </dev/null 2>&1 | grep -E '^(Value returned|ended: )'
