#!/usr/bin/env python3
"""Compares the combining-character table with Python's unicodedata: every
code point the table marks must have a nonzero combining class there, and
every one it leaves out must either have class zero or have been assigned
after Unicode 12.1 (the table's version; ages from Debian's unicode-data)."""
import subprocess
import sys
import unicodedata


def ages(path):
    result = {}
    for line in open(path, encoding='utf-8'):
        line = line.split('#')[0].strip()
        if not line:
            continue
        field, version = [x.strip() for x in line.split(';')]
        lo, _, hi = field.partition('..')
        for cp in range(int(lo, 16), int(hi or lo, 16) + 1):
            result[cp] = tuple(int(x) for x in version.split('.'))
    return result


def main():
    out = subprocess.run([sys.argv[1], 'combining'], check=True, capture_output=True,
                         text=True).stdout
    table = {int(x, 16) for x in out.split()}
    age = ages(sys.argv[2])
    errors = []
    later = 0
    for cp in range(0x110000):
        python = unicodedata.combining(chr(cp)) != 0
        if cp in table and not python:
            errors.append('U+%04X is marked but has class 0' % cp)
        elif python and cp not in table:
            if age.get(cp, (99,)) > (12, 1):
                later += 1
            else:
                errors.append('U+%04X (class %d) is missing' % (cp, unicodedata.combining(chr(cp))))
    for e in errors[:50]:
        print(e)
    print('%d marked, %d left out as newer than 12.1, %d wrong' % (len(table), later, len(errors)))
    return 1 if errors or len(table) < 800 else 0


sys.exit(main())
