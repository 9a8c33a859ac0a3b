"""Compares the display widths and combining flags printed by char-widths
with two independent tables: Python's unicodedata (its own copy of the
Unicode data, of its own version) and glibc's wcwidth in the C.UTF-8 locale.
Every difference is written to the list file with the reason that explains
it; a difference that no reason explains fails the comparison.  The summary
on standard output gives the count per reason."""
import ctypes
import locale
import sys
import unicodedata
from collections import Counter, defaultdict

runs_path, list_path, age_path, proplist_path = sys.argv[1:5]

ours = [0] * 0x110000
comb = [0] * 0x110000
for line in open(runs_path):
    f = line.split()
    if f[0] == "unicode":
        our_version = f[1]
        continue
    a, b, w, k = int(f[0], 16), int(f[1], 16), int(f[2]), int(f[3])
    for c in range(a, b + 1):
        ours[c] = w
        comb[c] = k

# The Unicode version in which each code point was assigned.
age = {}
for line in open(age_path):
    line = line.split("#", 1)[0].strip()
    if not line:
        continue
    cps, version = [x.strip() for x in line.split(";")]
    a, _, b = cps.partition("..")
    for c in range(int(a, 16), int(b or a, 16) + 1):
        age[c] = version

pcm = set()
for line in open(proplist_path):
    line = line.split("#", 1)[0].strip()
    if line.endswith("Prepended_Concatenation_Mark"):
        cps = line.split(";")[0].strip()
        a, _, b = cps.partition("..")
        pcm.update(range(int(a, 16), int(b or a, 16) + 1))

def version_key(v):
    return tuple(int(x) for x in v.split("."))

def newer_than(c, version):
    return c in age and version_key(age[c]) > version_key(version)

wide_exceptions = set(range(0x3248, 0x3250)) | set(range(0x4DC0, 0x4E00))
jamo = set(range(0x1160, 0x1200))

def python_width(c):
    ch = chr(c)
    if c in jamo:
        return 0
    if unicodedata.category(ch) in ("Mn", "Me", "Cf"):
        return 0
    if unicodedata.east_asian_width(ch) in ("W", "F"):
        return 2
    return 1

py_version = unicodedata.unidata_version
locale.setlocale(locale.LC_CTYPE, "C.UTF-8")
libc = ctypes.CDLL("libc.so.6")
libc.wcwidth.argtypes = [ctypes.c_uint32]
libc.wcwidth.restype = ctypes.c_int

reasons = Counter()
out = open(list_path, "w")
unexplained = []

def differ(oracle, c, theirs, mine, reason):
    if reason is None:
        unexplained.append((oracle, c, theirs, mine))
        reason = "UNEXPLAINED"
    reasons[(oracle, reason)] += 1
    out.write("%s U+%04X oracle %s ours %s: %s\n" % (oracle, c, theirs, mine, reason))

for c in range(0x300, 0x110000):
    mine = ours[c]
    # Python's unicodedata, with the same rules applied to its data.
    theirs = python_width(c)
    if theirs != mine:
        if newer_than(c, py_version):
            reason = "assigned in Unicode %s, after the oracle's %s" % (age[c], py_version)
        elif unicodedata.category(chr(c)) == "Cn":
            reason = "unassigned in the oracle's data, which gives it no real width"
        elif c in wide_exceptions:
            reason = "drawn wide by the table's rule for the hexagrams and circled numbers"
        elif c not in age and mine == 2:
            reason = "reserved code point that the width data of Unicode %s lists as wide" % our_version
        else:
            reason = None
        differ("python", c, theirs, mine, reason)
    # Combining classes.
    theirs_comb = 1 if unicodedata.combining(chr(c)) else 0
    if theirs_comb != comb[c]:
        differ("python-combining", c, theirs_comb, comb[c],
               "assigned in Unicode %s, after the oracle's %s" % (age[c], py_version)
               if newer_than(c, py_version) else None)
    # glibc.
    g = libc.wcwidth(c)
    if g != mine:
        if g == -1 and (c not in age or 0xD800 <= c <= 0xDFFF):
            reason = "unassigned or surrogate: the C library gives no width"
        elif g == -1 and unicodedata.category(chr(c)) in ("Co", "Cc"):
            reason = "private use or control: the C library gives no width"
        elif g == -1 and newer_than(c, "14.0.0"):
            reason = "assigned in Unicode %s, unknown to the C library" % age[c]
        elif g == -1 and unicodedata.category(chr(c)) in ("Zl", "Zp"):
            reason = "line or paragraph separator: the C library gives no width"
        elif g == -1 and ((c & 0xFFFE) == 0xFFFE or 0xFDD0 <= c <= 0xFDEF):
            reason = "noncharacter: the C library gives no width"
        elif g == 0 and 0xD7B0 <= c <= 0xD7FF:
            reason = ("Hangul jamo extended-B: the C library counts these medial and final "
                      "jamo as 0 like U+1160..U+11FF; the table zeroes only that block")
        elif c in pcm and g == 1 and mine == 0:
            reason = "prepended concatenation mark: the C library shows it, the table counts the format character as 0"
        elif newer_than(c, "14.0.0"):
            reason = "assigned in Unicode %s, after the C library's data" % age[c]
        elif c not in age and mine == 2:
            reason = "reserved code point that the width data lists as wide"
        else:
            reason = None
        differ("glibc", c, g, mine, reason)

for (oracle, reason), n in sorted(reasons.items()):
    print("%s: %d: %s" % (oracle, n, reason))
for oracle, c, theirs, mine in unexplained[:40]:
    print("unexplained: %s U+%04X oracle %s ours %s" % (oracle, c, theirs, mine))
sys.exit(1 if unexplained else 0)
