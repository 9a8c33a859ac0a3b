#!/usr/bin/env python3
"""Turns the Unicode character data into the display-width and combining
tables (a C++ include file), checking the totals and telling rows of
widths.def."""
import argparse
import os
import re
import sys
from collections import Counter


def fail(message):
    sys.stderr.write("gen-widths.py: %s\n" % message)
    sys.exit(1)


def parse_def(path):
    d = {"zero-categories": [], "zero-range": [], "wide-range": [], "totals": {}, "row": [],
         "last": None}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        key, args = line[0], line[1:]
        if key == "zero-categories":
            d[key] += args
        elif key in ("zero-range", "wide-range"):
            d[key].append((int(args[0], 16), int(args[1], 16)))
        elif key == "totals":
            d[key][args[0]] = tuple(int(x) for x in args[1:])
        elif key == "row":
            d[key].append((int(args[0], 16), int(args[1], 16), int(args[2])))
        elif key == "last":
            d[key] = int(args[0], 16)
        else:
            fail("%s:%d: unknown line %r" % (path, number, key))
    return d


def ranges(path):
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = [f.strip() for f in line.split(";")]
        first, _, last = fields[0].partition("..")
        yield int(first, 16), int(last or first, 16), fields[1:]


def unicode_data(path):
    """Code point -> (general category, combining class)."""
    result = {}
    pending = None
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split(";")
        cp = int(f[0], 16)
        if f[1].endswith(", First>"):
            pending = cp
            continue
        start = pending if f[1].endswith(", Last>") else cp
        pending = None
        for c in range(start, cp + 1):
            result[c] = (f[2], int(f[3]))
    return result


def make_rows(value_of, first_value):
    rows = [[0x2FF, first_value]]
    for c in range(0x300, 0x110000):
        v = value_of(c)
        if rows[-1][1] == v:
            rows[-1][0] = c
        else:
            rows.append([c, v])
    while len(rows) > 1 and rows[-1][1] == first_value:
        rows.pop()
    return rows


def write_table(out, bounds_name, values_name, rows):
    out.write("constexpr uint32_t %s[%d] = {\n" % (bounds_name, len(rows)))
    for i in range(0, len(rows), 8):
        out.write("  " + ", ".join("0x%X" % b for b, _ in rows[i:i + 8]) + ",\n")
    out.write("};\nconstexpr uint8_t %s[%d] = {\n" % (values_name, len(rows)))
    for i in range(0, len(rows), 32):
        out.write("  " + ", ".join(str(v) for _, v in rows[i:i + 32]) + ",\n")
    out.write("};\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("definition")
    ap.add_argument("--unicode-dir", default="/usr/share/unicode")
    ap.add_argument("--output", required=True)
    args = ap.parse_args()
    d = parse_def(args.definition)
    eaw_path = os.path.join(args.unicode_dir, "EastAsianWidth.txt")
    ud_path = os.path.join(args.unicode_dir, "UnicodeData.txt")
    for p in (eaw_path, ud_path):
        if not os.path.exists(p):
            fail("%s is missing (Debian package unicode-data)" % p)
    m = re.search(r"EastAsianWidth-(\d+\.\d+\.\d+)\.txt", open(eaw_path, encoding="utf-8").readline())
    if not m:
        fail("no Unicode version in %s" % eaw_path)
    version = m.group(1)
    if version not in d["totals"]:
        fail("no totals for Unicode %s in %s" % (version, args.definition))

    width = {}
    for first, last, f in ranges(eaw_path):
        if f[0] in ("W", "F"):
            for c in range(first, last + 1):
                width[c] = 2
    data = unicode_data(ud_path)
    zero_categories = set(d["zero-categories"])
    for c, (category, _) in data.items():
        if category in zero_categories:
            width[c] = 0
    for first, last in d["zero-range"]:
        for c in range(first, last + 1):
            width[c] = 0
    for first, last in d["wide-range"]:
        for c in range(first, last + 1):
            width[c] = 2
    rows = make_rows(lambda c: width.get(c, 1), 1)
    combining = make_rows(lambda c: 1 if data.get(c, ("", 0))[1] else 0, 0)

    # Checks.
    for i in range(1, len(rows)):
        if rows[i][0] <= rows[i - 1][0] or rows[i][1] == rows[i - 1][1]:
            fail("width rows %d and %d are not ascending and distinct" % (i - 1, i))
    counts = Counter(v for _, v in rows)
    got = (len(rows), counts[0], counts[1], counts[2], len(combining))
    want = d["totals"][version]
    if got != want:
        fail("Unicode %s gives %d rows (%d/%d/%d of width 0/1/2) and %d combining rows; "
             "expected %r" % ((version,) + got + (want,)))
    if rows[-1][0] != d["last"]:
        fail("last bound is %X, expected %X" % (rows[-1][0], d["last"]))

    def row_index(c):
        for i, (bound, _) in enumerate(rows):
            if bound >= c:
                return i
        return None

    for first, last, w in d["row"]:
        i = row_index(first)
        if i is None or rows[i][1] != w:
            fail("U+%04X does not have width %d" % (first, w))
        if first != last:
            lower = rows[i - 1][0] + 1 if i else 0
            if lower != first or rows[i][0] != last:
                fail("no row U+%04X..U+%04X (found U+%04X..U+%04X)" % (first, last, lower, rows[i][0]))

    with open(args.output, "w", encoding="utf-8") as out:
        out.write("// Generated by gen-widths.py from widths.def and the Unicode %s "
                  "character data; do not edit.\n" % version)
        out.write("constexpr const char width_tables_unicode_version[] = \"%s\";\n" % version)
        write_table(out, "width_bounds", "width_values", rows)
        write_table(out, "combining_bounds", "combining_flags", combining)


main()
