#!/usr/bin/env python3
"""Corpus check of the C++ symbol demangler.

Gathers the mangled names that C++ shared libraries export (llvm-nm -D
--defined-only), feeds them to demangle-names and checks that every name
demangles, except the ones over the length limit, and that the tool ends
normally with one output line per name.  Then it compares every output with
an independent demangler, llvm-cxxfilt-14: after the style rules below the
two must print the same text, except for the names of
Inputs/oracle-differences.txt, reviewed by hand, where this demangler must
print the reviewed text.  With --time it also times both on the same names.

By default the libraries are those that tools/build.sh installs; each must be
there, and a corpus without names fails.  --all takes every shared library of
the machine and leaves the comparison out (the reviewed differences cover the
default corpus only).

  corpus-check.py [--sample N] [--time] [--tool PATH] [--all] [LIBRARY...]
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import sysconfig
import time

LIBDIR = "/usr/lib/" + (sysconfig.get_config_var("MULTIARCH") or "x86_64-linux-gnu")
# The C++ libraries that tools/build.sh brings, with the package that does.
DEFAULT_LIBRARIES = [
    (LIBDIR + "/libstdc++.so.6", "libstdc++6 (with clang)"),
    (LIBDIR + "/libLLVM-14.so.1", "llvm-14"),
    (LIBDIR + "/libclang-cpp.so.14", "clang"),
    (LIBDIR + "/libbenchmark.so.1*", "libbenchmark-dev"),
]
ORACLE = "llvm-cxxfilt-14"
REVIEWED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Inputs",
                        "oracle-differences.txt")
# Names longer than this are never demangled.
LENGTH_LIMIT = 1024
# The vector-function names of the maths library ("_ZGV", ISA, mask, lanes,
# parameter kinds, "_", scalar name) share the prefix but are no C++ names.
VECTOR_FUNCTION = re.compile(r"^_ZGV[a-zA-Z][MN][0-9]+[a-zA-Z0-9]*_[A-Za-z_][A-Za-z0-9_]*$")


def libraries(patterns):
    seen = set()
    result = []
    for pattern in patterns:
        for path in sorted(glob.glob(pattern)):
            real = os.path.realpath(path)
            if real not in seen and os.path.isfile(real):
                seen.add(real)
                result.append(real)
    return result


def exported_names(paths):
    names = set()
    for path in paths:
        out = subprocess.run(["llvm-nm", "-D", "--defined-only", path], capture_output=True,
                             text=True, errors="replace")
        if out.returncode != 0:
            continue
        for line in out.stdout.splitlines():
            fields = line.split()
            if not fields:
                continue
            name = fields[-1].split("@", 1)[0]
            if name.startswith("_Z") or name.startswith("_GLOBAL_"):
                names.add(name)
    return sorted(names)


# Where the two demanglers spell the same thing differently.  Each rule turns
# this demangler's spelling into the other's.
STYLE_RULES = [
    # decltype(nullptr) is printed as the type's library name.
    (re.compile(r"decltype\(nullptr\)"), "std::nullptr_t"),
    (re.compile(r"decltype \("), "decltype("),
    # No blank between an operator name and its template arguments.
    (re.compile(r"operator(<<|>>|<=|>=|<|>) <"), r"operator\1<"),
    # Reference temporaries without their number.
    (re.compile(r"reference temporary #\d+ for "), "reference temporary for "),
]
# The other prints the standard abbreviations by their short names.
ABBREVIATIONS = [
    ("std::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string"),
    ("std::basic_iostream<char, std::char_traits<char> >", "std::iostream"),
    ("std::basic_istream<char, std::char_traits<char> >", "std::istream"),
    ("std::basic_ostream<char, std::char_traits<char> >", "std::ostream"),
]


def closures_as_oracle(text):
    """{lambda(ARGS)#N} becomes 'lambda'(ARGS) for N = 1, else 'lambdaN-2'(ARGS):
    the other numbers the closures from the second one on from 0."""
    out, i = [], 0
    while True:
        j = text.find("{lambda(", i)
        if j < 0:
            out.append(text[i:])
            return "".join(out)
        k, depth = j + len("{lambda("), 1
        while depth and k < len(text):
            depth += {"(": 1, ")": -1}.get(text[k], 0)
            k += 1
        m = re.match(r"#(\d+)\}", text[k:])
        if depth or not m:
            out.append(text[i:])
            return "".join(out)
        n = int(m.group(1))
        out.append(text[i:j] + ("'lambda'(" if n == 1 else "'lambda%d'(" % (n - 2)))
        out.append(text[j + len("{lambda("):k])
        i = k + m.end()


def in_oracle_style(ours):
    text = closures_as_oracle(ours)
    for pattern, replacement in STYLE_RULES:
        text = pattern.sub(replacement, text)
    return text


def expand_abbreviations(text):
    for full, short in ABBREVIATIONS:
        text = text.replace(short, full)
    return text


def same_text(ours, theirs):
    """How the two outputs agree: "exact", "style", "parentheses" (the same
    text once the other's extra parentheses in expressions and the blanks are
    dropped), or None."""
    if ours == theirs:
        return "exact"
    a, b = expand_abbreviations(in_oracle_style(ours)), expand_abbreviations(theirs)
    if a == b:
        return "style"
    if re.sub(r"[() ]", "", a) == re.sub(r"[() ]", "", b):
        return "parentheses"
    return None


def reviewed_differences():
    table = {}
    with open(REVIEWED) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, text, _why = line.rstrip("\n").split("\t")
            table[name] = text
    return table


def compare_with_oracle(names, lines, tool, failures):
    """Counts of how the outputs agree with the other demangler."""
    out, _ = run([ORACLE], "".join(name + "\n" for name in names))
    if out.returncode != 0:
        failures.append("%s ended with status %d" % (ORACLE, out.returncode))
        return {}
    theirs = out.stdout.split("\n")[:len(names)]
    reviewed = reviewed_differences()
    counts = {"exact": 0, "style": 0, "parentheses": 0, "transaction clones": 0, "reviewed": 0}
    clones = []
    for name, ours, other in zip(names, lines, theirs):
        if ours == "(none)":
            continue
        if name in reviewed:
            counts["reviewed"] += 1
            if ours != reviewed[name]:
                failures.append("reviewed name prints %r, not %r: %s" % (ours, reviewed[name], name))
            continue
        if other == name and name.startswith("_ZGTt"):
            # The other leaves transaction clones alone: check ours against
            # our own text of the function they clone.
            clones.append((name, ours))
            continue
        how = same_text(ours, other)
        if how is None:
            failures.append("differs from %s: %s\n  ours:   %s\n  theirs: %s" %
                            (ORACLE, name, ours, other))
        else:
            counts[how] += 1
    if clones:
        out, _ = run([tool], "".join("_Z" + name[5:] + "\n" for name, _ in clones))
        for (name, ours), base in zip(clones, out.stdout.split("\n")):
            if ours != "transaction clone for " + base:
                failures.append("transaction clone %s prints %r beside %r" % (name, ours, base))
            else:
                counts["transaction clones"] += 1
    return counts


def run(command, text):
    start = time.perf_counter()
    out = subprocess.run(command, input=text, capture_output=True, text=True, errors="replace")
    return out, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample", type=int, default=0,
                        help="check about this many names, spread over the corpus")
    parser.add_argument("--time", action="store_true", help="time llvm-cxxfilt as well")
    parser.add_argument("--tool", default="demangle-names")
    parser.add_argument("--all", action="store_true",
                        help="every shared library of the machine, without the comparison")
    parser.add_argument("libraries", nargs="*")
    args = parser.parse_args()

    failures = []
    if args.all:
        patterns = [LIBDIR + "/*.so*", "/usr/lib/llvm-*/lib/*.so*"]
    elif args.libraries:
        patterns = args.libraries
    else:
        patterns = []
        for pattern, package in DEFAULT_LIBRARIES:
            if not libraries([pattern]):
                failures.append("no %s: install %s (tools/build.sh does)" % (pattern, package))
            patterns.append(pattern)
    paths = libraries(patterns)
    names = exported_names(paths)
    if not names:
        failures.append("no mangled names found in %d libraries: nothing would be checked" %
                        len(paths))
    if args.sample and len(names) > args.sample:
        step = len(names) / args.sample
        names = [names[int(i * step)] for i in range(args.sample)]
    text = "".join(name + "\n" for name in names)

    out, elapsed = run([args.tool], text)
    if out.returncode != 0:
        failures.append("%s ended with status %d: %s" % (args.tool, out.returncode,
                                                          out.stderr.strip()[-2000:]))
    lines = out.stdout.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(names):
        failures.append("%d output lines for %d names" % (len(lines), len(names)))
    over = 0
    vector = 0
    for name, line in zip(names, lines):
        if VECTOR_FUNCTION.match(name):
            vector += 1
            continue
        if len(name) > LENGTH_LIMIT:
            over += 1
            if line != "(none)":
                failures.append("over the length limit but demangled: %s" % name)
        elif line == "(none)":
            failures.append("not demangled: %s" % name)
    print("corpus-check: %d libraries, %d names (%d over the length limit, %d vector-function "
          "names), %.3f s" % (len(paths), len(names), over, vector, elapsed))
    # The reviewed differences cover the default corpus; --all only times
    # and checks that every name demangles.
    if names and len(lines) == len(names) and not args.all:
        counts = compare_with_oracle(names, lines, args.tool, failures)
        print("corpus-check: beside %s: %s" % (ORACLE, ", ".join(
            "%d %s" % (n, how) for how, n in counts.items())))
    if args.time:
        ref, ref_elapsed = run([ORACLE], text)
        print("corpus-check: demangle-names %.3f s, %s %.3f s" % (elapsed, ORACLE, ref_elapsed))
    for failure in failures[:50]:
        print("error: " + failure)
    if len(failures) > 50:
        print("error: ... and %d more" % (len(failures) - 50))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
