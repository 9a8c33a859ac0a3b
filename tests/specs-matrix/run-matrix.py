"""Runs every row of a matrix of command lines as `velk -### ROW` and compares
what the driver prints with one golden file.

Usage: run-matrix.py --velk PROGRAM --matrix ROWS --golden GOLDEN
                     --scratch DIR [--update]

Each non-empty row of ROWS that does not start with '#' is one command line,
split like a shell would (quotes are honoured, nothing is expanded). It runs in
DIR, which is emptied first and holds the inputs x.c, y.c, sub/z.c, x.h,
'sp ace.c', 100%.c, obj.o, a.s, b.S and the response file args.rsp, with an
environment made from nothing but PATH, LC_ALL=C, TERM=dumb and TMPDIR (a
directory of its own inside DIR), so that no LIBRARY_PATH, COMPILER_PATH or
VELK_* variable of the caller leaks in.

What depends on the machine is normalised:
- temporary files TMPDIR/ccXXXXXX become <tmp1>, <tmp2>, ... numbered by first
  appearance within the row, so that a name shared by two commands stays
  visibly shared;
- the installation prefix (the directory above the program's bin/) becomes
  <prefix>, and DIR becomes <cwd>;
- a library directory of the host system (-L/D, with /D outside the prefix
  and DIR) becomes -L<sys>/D, and such a directory among the elements of a
  LIBRARY_PATH line becomes <sys>/D. The driver names such a directory only
  when it exists, so when comparing, a -L<sys> option or a <sys> element of
  the golden file whose directory does not exist on this machine is dropped
  first (/lib/../lib64/ and /usr/lib/../lib64/ exist only on some hosts).
  (A host whose /lib64 or /usr/lib64 holds the C library's start files would
  have the driver find them there before the installation's: such a host
  shows other start-file paths.)
The version banner that every run prints under -### (Target:, Configured
with:, ...) is left out; every other line of standard error and standard
output is kept, followed by the exit status. A file that the run left in DIR
(a response file kept by -save-temps) is shown with its lines; a temporary
file left in TMPDIR is reported.

Without --update, a difference is printed as a unified diff and the exit
status is 1. With --update, GOLDEN is rewritten from the output.
"""
import argparse
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys

BANNER = ("Target: ", "Configured with: ", "Thread model: ",
          "Supported LTO compression algorithms: ", "velk version ")

INPUTS = {
    "x.c": "int x(void) { return 1; }\nint main(void) { return x() - 1; }\n",
    "y.c": "int y(void) { return 2; }\n",
    "sub/z.c": "int z(void) { return 3; }\n",
    "x.h": "int x(void);\n",
    "sp ace.c": "int s(void) { return 4; }\n",
    "100%.c": "int p(void) { return 5; }\n",
    "obj.o": "",
    "args.rsp": "-Isub x.c y.c -o prog\n",
    "a.s": "\t.text\n",
    "b.S": "#define TEXT .text\n\tTEXT\n",
}

SYS_DIR = re.compile(r" -L<sys>(\S+)")
PATH_VARIABLE = "LIBRARY_PATH="


def prepare_scratch(scratch):
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    os.makedirs(os.path.join(scratch, "tmp"))
    for name, text in INPUTS.items():
        path = os.path.join(scratch, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def environment(tmpdir):
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TERM": "dumb", "TMPDIR": tmpdir}
    # A sanitized build needs its runtime options; they change no output.
    for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if var in os.environ:
            env[var] = os.environ[var]
    return env


class normaliser:
    def __init__(self, prefix, scratch, tmpdir):
        self.temp = re.compile(re.escape(tmpdir) + r"/cc[A-Za-z0-9]{6}")
        self.prefix = prefix
        self.scratch = scratch
        self.names = {}

    def temp_name(self, match):
        name = match.group(0)
        if name not in self.names:
            self.names[name] = "<tmp%d>" % (len(self.names) + 1)
        return self.names[name]

    def line(self, text):
        text = self.temp.sub(self.temp_name, text)
        text = text.replace(self.prefix, "<prefix>").replace(self.scratch, "<cwd>")
        if text.startswith(PATH_VARIABLE):
            elements = text[len(PATH_VARIABLE):].split(":")
            return PATH_VARIABLE + ":".join("<sys>" + e if e.startswith("/") else e
                                            for e in elements)
        return re.sub(r"(^| )(\"?)-L/", r"\1\2-L<sys>/", text)


def run_row(velk, prefix, scratch, row):
    tmpdir = os.path.join(scratch, "tmp")
    words = shlex.split(row)
    result = subprocess.run([velk, "-###"] + words, cwd=scratch, env=environment(tmpdir),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    norm = normaliser(prefix, scratch, tmpdir)
    out = ["$ velk -### " + row]
    for text in (result.stderr.decode(errors="replace").splitlines() +
                 result.stdout.decode(errors="replace").splitlines()):
        if not text.startswith(BANNER):
            out.append(norm.line(text))
    out.append("exit %d" % result.returncode)
    out.append("")
    return out


def left_files(scratch):
    """The files of DIR outside TMPDIR that are not inputs, with their lines."""
    out = []
    for root, dirs, files in os.walk(scratch):
        dirs[:] = sorted(d for d in dirs if os.path.join(root, d) != os.path.join(scratch, "tmp"))
        for name in sorted(files):
            rel = os.path.relpath(os.path.join(root, name), scratch)
            if rel in INPUTS:
                continue
            with open(os.path.join(root, name), errors="replace") as f:
                lines = f.read().splitlines()
            out.append("file %s:" % rel)
            out += ["  " + l for l in lines]
    if out:
        out.append("")
    return out


def drop_missing_sys_dirs(line):
    if line.startswith(PATH_VARIABLE):
        elements = line[len(PATH_VARIABLE):].split(":")
        return PATH_VARIABLE + ":".join(
            e for e in elements if not e.startswith("<sys>") or os.path.isdir(e[len("<sys>"):]))
    return SYS_DIR.sub(lambda m: m.group(0) if os.path.isdir(m.group(1)) else "", line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velk", required=True)
    parser.add_argument("--matrix", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()

    velk = os.path.abspath(args.velk)
    prefix = os.path.dirname(os.path.dirname(velk))
    scratch = os.path.abspath(args.scratch)
    with open(args.matrix) as f:
        rows = [r.strip() for r in f if r.strip() and not r.startswith("#")]

    output = []
    for row in rows:
        prepare_scratch(scratch)
        output += run_row(velk, prefix, scratch, row)
        output += left_files(scratch)
        leftover = os.listdir(os.path.join(scratch, "tmp"))
        if leftover:
            output.append("!! temporary files left behind: %d" % len(leftover))
            output.append("")

    if args.update:
        with open(args.golden, "w") as f:
            f.write("\n".join(output) + "\n")
        return 0

    with open(args.golden) as f:
        golden = [drop_missing_sys_dirs(l) for l in f.read().splitlines()]
    if golden == output:
        return 0
    sys.stdout.writelines(difflib.unified_diff(
        [l + "\n" for l in golden], [l + "\n" for l in output],
        args.golden, "velk -###"))
    print("run-matrix.py: the output differs from %s (rerun with --update to take it)"
          % args.golden)
    return 1


sys.exit(main())
