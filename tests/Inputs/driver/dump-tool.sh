#!/bin/sh
# A stand-in compiler proper for -fcompare-debug: writes $DUMP_FIRST into the
# final-insns dump of the first compilation and $DUMP_SECOND into that of the
# second (-fcompare-debug-second), and an empty -o file. SECOND_STATUS makes
# the second compilation fail; NO_SECOND_DUMP=1 makes it write no dump.
out= dump= second=
for arg; do
  case $arg in
    -fdump-final-insns=*) dump=${arg#-fdump-final-insns=} ;;
    -fcompare-debug-second) second=1 ;;
  esac
done
while [ $# -gt 0 ]; do
  [ "$1" = -o ] && out=$2
  shift
done
if [ -n "$second" ]; then
  [ -n "$SECOND_STATUS" ] && exit "$SECOND_STATUS"
  [ "$NO_SECOND_DUMP" = 1 ] || printf '%s' "$DUMP_SECOND" > "$dump"
else
  printf '%s' "$DUMP_FIRST" > "$dump"
fi
[ -n "$out" ] && [ "$out" != /dev/null ] && : > "$out"
exit 0
