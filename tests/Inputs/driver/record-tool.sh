#!/bin/sh
# A stand-in for the compiler proper, the assembler and the linker wrapper:
# appends its name and arguments to $TOOL_LOG, fails (status $BAD_STATUS,
# default 1) for an argument containing "bad", and writes an empty -o file.
name=$(basename "$0")
echo "$name $*" >> "$TOOL_LOG"
out=
while [ $# -gt 0 ]; do
  case $1 in
    -o) out=$2; shift ;;
    *bad*) exit ${BAD_STATUS:-1} ;;
  esac
  shift
done
[ -n "$out" ] && : > "$out"
exit 0
