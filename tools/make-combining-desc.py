#!/usr/bin/env python3
"""Writes text-art/combining.desc from the Unicode character database.

The table marks the code points whose canonical combining class is nonzero.
It is frozen at Unicode 12.1: characters assigned later are left out (their
classes come from the current UnicodeData.txt, which is safe because a
character's combining class never changes once it is assigned).

usage: make-combining-desc.py UCD-DIR > text-art/combining.desc
(UCD-DIR is /usr/share/unicode with Debian's unicode-data)."""
import os
import sys

VERSION = (12, 1)


def ranges(path):
    for line in open(path, encoding='utf-8'):
        line = line.split('#')[0].strip()
        if not line:
            continue
        field, value = [x.strip() for x in line.split(';')[:2]]
        lo, _, hi = field.partition('..')
        yield int(lo, 16), int(hi or lo, 16), value


def main():
    ucd = sys.argv[1]
    assigned = bytearray(0x110000)
    for lo, hi, value in ranges(os.path.join(ucd, 'DerivedAge.txt')):
        if tuple(int(x) for x in value.split('.')) <= VERSION:
            assigned[lo:hi + 1] = b'\1' * (hi - lo + 1)
    combining = bytearray(0x110000)
    for line in open(os.path.join(ucd, 'UnicodeData.txt'), encoding='utf-8'):
        fields = line.split(';')
        cp, ccc = int(fields[0], 16), int(fields[3])
        if ccc and assigned[cp]:
            combining[cp] = 1
    print('# Code points with a nonzero canonical combining class, Unicode %d.%d.' % VERSION)
    print('# One row per run: the run\'s last code point (hex) and 1 when the run')
    print('# combines, 0 when it does not.  Made by tools/make-combining-desc.py.')
    for cp in range(1, 0x110001):
        if cp == 0x110000 or combining[cp] != combining[cp - 1]:
            print('%06X %d' % (cp - 1, combining[cp - 1]))


main()
