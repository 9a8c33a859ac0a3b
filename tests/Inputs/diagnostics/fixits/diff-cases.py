"""Applies the unified diff of each case with patch and compares the result
with the file written by hand that the case's fix-it hints make.

Each case is a file, the hints (diag-emit modifiers of one diagnostic) and
the expected file.  The diff printed on standard output and the patch of the
HTML report (its "<00>" turned back into NUL bytes) must both apply cleanly
(no hunk moved or matched with fuzz) and give exactly the expected bytes.  Prints one line per case and exits
non-zero when any case fails.

  diff-cases.py
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# (name, file, hints, expected file)
CASES = [
    # The last line is context, changed, or gains a line before it, in a
    # file without a final newline: the diff must say so or patch adds one.
    ("no-newline-context", b"a;\nb;\nc;", ["+replace=f.c:1:1-1:1=A"], b"A;\nb;\nc;"),
    ("no-newline-changed", b"a;\nb;\nc;", ["+replace=f.c:3:1-3:1=C"], b"a;\nb;\nC;"),
    ("no-newline-added", b"a;\nb;", ["+insert=f.c:2:1=x;\\n"], b"a;\nx;\nb;"),
    ("no-newline-far", b"1\n2\n3\n4\n5\n6\n7\n8\n9\nten",
     ["+replace=f.c:1:1-1:1=one"], b"one\n2\n3\n4\n5\n6\n7\n8\n9\nten"),
    # A final newline keeps the diff as it was.
    ("newline", b"a;\nb;\n", ["+replace=f.c:2:1-2:1=B"], b"a;\nB;\n"),
    # A replacement that ends where earlier insertions went keeps them.
    ("replace-up-to-insertions", b"one10;\n",
     ["+insert=f.c:1:4=XX", "+insert=f.c:1:4=YY", "+replace=f.c:1:1-1:3=Qne",
      "+insert=f.c:1:7=Z"], b"QneXXYY10;Z\n"),
    ("remove-up-to-insertion", b"int  x;\n",
     ["+insert=f.c:1:6=*", "+remove=f.c:1:5-1:5"], b"int *x;\n"),
    # ... and one that ends where an earlier replacement starts keeps that.
    ("replace-up-to-replacement", b"abcdef;\n",
     ["+replace=f.c:1:3-1:4=XYZ", "+replace=f.c:1:1-1:2=Q"], b"QXYZef;\n"),
    # An insertion after earlier ones at its column still lands after them.
    ("insertions-in-order", b"f(x);\n",
     ["+insert=f.c:1:3=a, ", "+insert=f.c:1:3=b, "], b"f(a, b, x);\n"),
    # NUL bytes in a context line, a changed line and a replacement.
    ("nul-context", b"a\0b;\nc;\n", ["+replace=f.c:2:1-2:1=C"], b"a\0b;\nC;\n"),
    ("nul-changed", b"x\0y;\n", ["+replace=f.c:1:3-1:3=Y"], b"x\0Y;\n"),
    ("nul-replacement", b"q;\nr;\n", ["+insert=f.c:1:1=\\x00"], b"\0q;\nr;\n"),
    ("nul-no-newline", b"k;\nm\0n;", ["+replace=f.c:2:4-2:4=;;"], b"k;\nm\0n;;"),
    # The cache ends a line at a lone carriage return, patch only at a
    # newline: the diff is made of patch's lines, its numbers count them, and
    # every carriage return stays where it was.
    ("cr-inside", b"a;\rb;\rc;\n", ["+replace=f.c:2:1-2:1=B"], b"a;\rB;\rc;\n"),
    ("cr-two-hints-one-line", b"a;\rb;\nc;\n",
     ["+replace=f.c:1:1-1:1=A", "+replace=f.c:2:1-2:1=B"], b"A;\rB;\nc;\n"),
    ("cr-added-line", b"a;\rb;\rc;\n", ["+insert=f.c:2:1=x;\\n"], b"a;\rx;\nb;\rc;\n"),
    ("cr-added-line-first", b"q;\na;\rb;\n", ["+insert=f.c:2:1=x;\\n"],
     b"q;\nx;\na;\rb;\n"),
    ("cr-far", b"1\r2\r3\r4\r5\r6\n7\n8\n9\n10\n11\n12\n",
     ["+replace=f.c:1:1-1:1=one", "+replace=f.c:12:1-12:2=twelve"],
     b"one\r2\r3\r4\r5\r6\n7\n8\n9\n10\n11\ntwelve\n"),
    # A lone carriage return ends the file: patch sees no final newline.
    ("cr-at-end-changed", b"a;\nb;\r", ["+replace=f.c:2:1-2:1=B"], b"a;\nB;\r"),
    ("cr-at-end-context", b"a;\nb;\r", ["+replace=f.c:1:1-1:1=A"], b"A;\nb;\r"),
    ("cr-only", b"a;\rb;\r", ["+replace=f.c:1:1-1:1=A"], b"A;\rb;\r"),
    # CR LF ends and mixed ends.
    ("crlf", b"a;\r\nb;\r\nc;\r\n", ["+replace=f.c:2:1-2:1=B"], b"a;\r\nB;\r\nc;\r\n"),
    ("crlf-added-line", b"a;\r\nb;\r\n", ["+insert=f.c:2:1=x;\\n"], b"a;\r\nx;\nb;\r\n"),
    ("mixed", b"a;\r\nb;\rc;\nd;\r\ne;", ["+replace=f.c:4:1-4:1=D"],
     b"a;\r\nb;\rc;\nD;\r\ne;"),
    ("mixed-cr-before-crlf", b"a\r\r\nb\n", ["+insert=f.c:2:1=R"], b"a\rR\r\nb\n"),
]


def html_patch(path):
    for element in ET.parse(path).iter():
        if element.get("class") == "velk-generated-patch":
            return "".join(element.itertext()).replace("<00>", "\0").encode("utf-8")
    return None


def apply(work, name, original, diff):
    copy = os.path.join(work, name)
    os.mkdir(copy)
    with open(os.path.join(copy, "f.c"), "wb") as f:
        f.write(original)
    # Cleanly: patch finds each hunk at the lines it names, with its context
    # as it stands, or it says so.
    result = subprocess.run(["patch", "-p0", "--no-backup-if-mismatch"], cwd=copy,
                            input=diff, capture_output=True)
    said = result.stdout + result.stderr
    if result.returncode != 0 or b"offset" in said or b"fuzz" in said:
        return None, said
    with open(os.path.join(copy, "f.c"), "rb") as f:
        return f.read(), b""


def run_case(work, name, original, hints, expected):
    src = os.path.join(work, name + "-src")
    os.mkdir(src)
    with open(os.path.join(src, "f.c"), "wb") as f:
        f.write(original)
    command = ["diag-emit", "--name=velk", "--diff",
               "-fdiagnostics-add-output=html:file=r.xhtml", "@warning_at=f.c:1:1"]
    result = subprocess.run(command + hints + ["case"], cwd=src, capture_output=True)
    if result.returncode != 0:
        return "diag-emit failed: %r" % result.stderr
    problems = []
    for form, diff in (("diff", result.stdout),
                       ("html", html_patch(os.path.join(src, "r.xhtml")))):
        if not diff:
            problems.append("%s: no patch" % form)
            continue
        patched, why = apply(work, name + "-" + form, original, diff)
        if patched is None:
            problems.append("%s: patch refused it: %r" % (form, why))
        elif patched != expected:
            problems.append("%s: got %r" % (form, patched))
    return "; ".join(problems)


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, original, hints, expected in CASES:
            problem = run_case(work, name, original, hints, expected)
            print("%s: %s" % (name, problem or "ok"))
            failed += bool(problem)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
