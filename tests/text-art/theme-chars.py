#!/usr/bin/env python3
"""Checks every character the three themes draw with against independent
expectations: box pieces by the Unicode names built from their segments, and
the character kinds by names typed from their uses."""
import subprocess
import sys
import unicodedata

UP, DOWN, LEFT, RIGHT = 1, 2, 4, 8


def box_name(flags):
    if flags == 0:
        return 'SPACE'
    up, down, left, right = (bool(flags & b) for b in (UP, DOWN, LEFT, RIGHT))
    vertical = 'VERTICAL' if up and down else 'UP' if up else 'DOWN' if down else ''
    horizontal = 'HORIZONTAL' if left and right else 'LEFT' if left else 'RIGHT' if right else ''
    return 'BOX DRAWINGS LIGHT ' + ' AND '.join(x for x in (vertical, horizontal) if x)


def ascii_box(flags):
    if flags == 0:
        return ' '
    if flags == UP | DOWN:
        return '|'
    if flags == LEFT | RIGHT:
        return '-'
    return '+'


L = 'BOX DRAWINGS LIGHT '
# kind: (ASCII character, Unicode name)
KINDS = {
    0: ('|', L + 'VERTICAL AND RIGHT'), 1: ('~', L + 'HORIZONTAL'),
    2: ('|', L + 'VERTICAL AND HORIZONTAL'), 3: ('+', L + 'DOWN AND HORIZONTAL'),
    4: ('+', L + 'UP AND HORIZONTAL'), 5: ('|', L + 'VERTICAL'),
    6: ('|', L + 'VERTICAL AND LEFT'), 7: ('-', L + 'HORIZONTAL'), 8: ('|', L + 'VERTICAL'),
    9: ('+', L + 'ARC DOWN AND RIGHT'), 10: ('+', L + 'ARC DOWN AND LEFT'),
    11: ('+', L + 'ARC UP AND RIGHT'), 12: ('+', L + 'ARC UP AND LEFT'),
    13: ('^', 'CIRCUMFLEX ACCENT'), 14: ('|', L + 'VERTICAL'),
    15: ('v', 'LATIN SMALL LETTER V'), 16: ('|', L + 'VERTICAL'),
    # path printer: call arrow, frame bar, return arrow
    17: ('+', L + 'UP AND RIGHT'), 18: ('-', L + 'HORIZONTAL'), 19: ('>', 'GREATER-THAN SIGN'),
    20: ('|', L + 'VERTICAL'), 21: ('<', 'LESS-THAN SIGN'), 22: ('-', L + 'HORIZONTAL'),
    23: ('+', L + 'UP AND LEFT'),
    # source printer: execution-path edges
    24: ('-', L + 'HORIZONTAL'), 25: ('+', L + 'DOWN AND LEFT'), 26: ('|', L + 'VERTICAL'),
    27: ('+', L + 'UP AND LEFT'), 28: ('-', L + 'HORIZONTAL'), 29: ('+', L + 'DOWN AND RIGHT'),
    30: ('+', L + 'UP AND RIGHT'),
    31: ('+', L + 'VERTICAL AND RIGHT'), 32: ('`', L + 'ARC UP AND RIGHT'),
    33: ('-', L + 'HORIZONTAL'), 34: ('|', L + 'VERTICAL'),
}


def main():
    out = subprocess.run([sys.argv[1], 'themes'], check=True, capture_output=True,
                         text=True).stdout
    seen = set()
    errors = []
    for line in out.splitlines():
        theme, what, index, code = line.split()
        index = int(index)
        char = chr(int(code[2:], 16))
        if what == 'box':
            expected = ascii_box(index) if theme == 'ascii' else unicodedata.lookup(box_name(index))
        else:
            ascii_char, name = KINDS[index]
            expected = ascii_char if theme == 'ascii' else unicodedata.lookup(name)
        if char != expected:
            errors.append('%s %s %d: %s, expected U+%04X %s' % (
                theme, what, index, code, ord(expected), unicodedata.name(expected, '?')))
        seen.add((theme, what, index))
    for theme in ('ascii', 'unicode', 'emoji'):
        for flags in range(16):
            if (theme, 'box', flags) not in seen:
                errors.append('%s box %d missing' % (theme, flags))
        for kind in KINDS:
            if (theme, 'kind', kind) not in seen:
                errors.append('%s kind %d missing' % (theme, kind))
    if len(seen) != 3 * (16 + len(KINDS)):
        errors.append('%d lines, expected %d' % (len(seen), 3 * (16 + len(KINDS))))
    for e in errors:
        print(e)
    print('checked %d characters, %d wrong' % (len(seen), len(errors)))
    return 1 if errors else 0


sys.exit(main())
