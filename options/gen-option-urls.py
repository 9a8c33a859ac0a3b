#!/usr/bin/env python3
"""Turns urls.def into the documentation-link tables of the options.

Reads urls.def (the pages of the options and pragmas) and options.desc (for
the option texts and their order in the option table), checks the data and
writes option-urls.cc:

  option_url_table   for each option index the offsets of its suffixes in
                     the main, D, Fortran and Algol 68 manuals (0: none)
  pragma_url_table   the pragma texts with their suffixes, sorted by text

A suffix is DIR "/" PAGE ".html" "#" ANCHOR; the anchor is "index-" and the
option text without its leading dashes in the form the data gives, written in
the manuals' node-name encoding.  A problem prints the offending lines and
exits with status 1; nothing is written then.
"""
import argparse
import shlex
import sys

# The manuals, in the order of the suffix slots.
MANUALS = ["velk", "velkd", "velkf", "velka68"]
FORMS = ["", "=", "no", "no=", "#1"]

OPTIONS_WITH_A_PAGE = 1370
PRAGMA_ROWS = 17
# The options of each page of the main manual.
MAIN_PAGE_COUNTS = {
    "Warning-Options.html": 280, "Optimize-Options.html": 260,
    "C_002b_002b-Dialect-Options.html": 137, "Static-Analyzer-Options.html": 82,
    "Instrumentation-Options.html": 62, "Developer-Options.html": 59, "Link-Options.html": 45,
    "Preprocessor-Options.html": 42, "Debugging-Options.html": 40, "Code-Gen-Options.html": 35,
    "AArch64-Options.html": 35, "Diagnostic-Message-Formatting-Options.html": 33,
    "Overall-Options.html": 24, "Objective-C-and-Objective-C_002b_002b-Dialect-Options.html": 23,
    "Directory-Options.html": 18, "C-Dialect-Options.html": 14,
    "OpenMP-and-OpenACC-Options.html": 7, "YORN_002fLinux-Options.html": 4,
    "Darwin-Options.html": 1, "Assembler-Options.html": 1,
}


def encode_node_name(text):
    """Every character other than an ASCII letter, digit or '-' becomes '_'
    and its code as four lowercase hexadecimal digits."""
    out = []
    for ch in text:
        if ch.isascii() and (ch.isalnum() or ch == "-"):
            out.append(ch)
        else:
            out.append("_%04x" % ord(ch))
    return "".join(out)


def anchor(text, form):
    name = text.lstrip("-")
    if form in ("=", "no="):
        if not name.endswith("="):
            return None
        name = name[:-1]
    if form in ("no", "no="):
        if name[:1] not in ("W", "f", "m", "g"):
            return None
        name = name[0] + "no-" + name[1:]
    result = "index-" + encode_node_name(name)
    if form == "#1":
        result += "-1"
    return result


def option_texts(desc_path):
    texts = []
    with open(desc_path, encoding="utf-8") as f:
        for line in f:
            s = line.strip()
            if not s or s.startswith("#"):
                continue
            head = shlex.split(s)[0]
            if not head.startswith("-"):
                # enumerations, fields and the published totals
                continue
            texts.append(head)
    texts.sort(key=lambda t: t[1:].encode("utf-8"))
    return texts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("urls")
    ap.add_argument("desc")
    ap.add_argument("--output", required=True)
    args = ap.parse_args()
    problems = []

    texts = option_texts(args.desc)
    index_of = {t: i for i, t in enumerate(texts)}
    suffixes = {}  # option index -> [suffix per manual]
    pragmas = []
    page = None

    def close_page():
        if page and page["seen"] != page["count"]:
            problems.append("line %d: page %s lists %d options, its header says %d"
                            % (page["line"], page["name"], page["seen"], page["count"]))

    with open(args.urls, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            s = line.strip()
            if not s or s.startswith("#"):
                continue
            words = shlex.split(s)
            if words[0] == "page":
                close_page()
                if len(words) != 3 or "/" not in words[1] or not words[2].isdigit():
                    problems.append("line %d: page DIR/PAGE.html COUNT expected" % number)
                    page = None
                    continue
                manual, _, name = words[1].partition("/")
                if manual not in MANUALS or not name.endswith(".html"):
                    problems.append("line %d: unknown manual or page %s" % (number, words[1]))
                if manual == "velk" and MAIN_PAGE_COUNTS.get(name) != int(words[2]):
                    problems.append("line %d: page %s should have %s options"
                                    % (number, name, MAIN_PAGE_COUNTS.get(name)))
                page = {"manual": manual, "name": words[1], "count": int(words[2]), "seen": 0,
                        "line": number}
            elif words[0] == "pragma":
                if len(words) != 3:
                    problems.append("line %d: pragma TEXT SUFFIX expected" % number)
                    continue
                pragmas.append((words[1], None if words[2] == "-" else words[2], number))
            else:
                if page is None or len(words) > 2:
                    problems.append("line %d: option line outside a page or malformed" % number)
                    continue
                text, form = words[0], (words[1] if len(words) == 2 else "")
                page["seen"] += 1
                if text not in index_of:
                    problems.append("line %d: %s is not an option of options.desc" % (number, text))
                    continue
                if form not in FORMS:
                    problems.append("line %d: unknown anchor form %r" % (number, form))
                    continue
                a = anchor(text, form)
                if a is None:
                    problems.append("line %d: form %r does not apply to %s" % (number, form, text))
                    continue
                slots = suffixes.setdefault(index_of[text], [None] * len(MANUALS))
                slot = MANUALS.index(page["manual"])
                if slots[slot] is not None:
                    problems.append("line %d: %s has a second page in %s"
                                    % (number, text, page["manual"]))
                slots[slot] = page["name"] + "#" + a
    close_page()

    if len(suffixes) != OPTIONS_WITH_A_PAGE:
        problems.append("%d options have a page, expected %d" % (len(suffixes), OPTIONS_WITH_A_PAGE))
    main_pages = {}
    for slots in suffixes.values():
        if slots[0]:
            name = slots[0].split("/", 1)[1].split("#")[0]
            main_pages[name] = main_pages.get(name, 0) + 1
    if main_pages != MAIN_PAGE_COUNTS:
        problems.append("main manual pages differ from the published counts")
    if len(pragmas) != PRAGMA_ROWS:
        problems.append("%d pragma rows, expected %d" % (len(pragmas), PRAGMA_ROWS))
    keys = [p[0].encode("utf-8") for p in pragmas]
    if keys != sorted(keys) or len(set(keys)) != len(keys):
        problems.append("pragma rows are not sorted by text without duplicates")

    if problems:
        for p in problems:
            print("%s: %s" % (args.urls, p), file=sys.stderr)
        sys.exit(1)

    pool = bytearray(b"\0")
    offsets = {}

    def intern(s):
        if s not in offsets:
            offsets[s] = len(pool)
            pool.extend(s.encode("utf-8") + b"\0")
        return offsets[s]

    rows = []
    for i in range(len(texts)):
        slots = suffixes.get(i, [None] * len(MANUALS))
        rows.append([intern(s) if s else 0 for s in slots])

    def c_string(b):
        return '"' + "".join(chr(c) if 32 <= c < 127 and chr(c) not in '"\\' else "\\%03o" % c
                             for c in b) + '"'

    out = []
    out.append("// Generated from options/urls.def by options/gen-option-urls.py; do not edit.")
    out.append('#include "options/urls.h"')
    out.append("")
    out.append("const char option_url_pool[] =")
    chunk = 96
    for k in range(0, len(pool), chunk):
        out.append("    " + c_string(pool[k:k + chunk]))
    out.append(";")
    out.append("")
    out.append("const option_url_entry option_url_table[%d] = {" % len(rows))
    for i, r in enumerate(rows):
        out.append("    {{%s}}, // %s" % (", ".join(str(x) for x in r), texts[i]))
    out.append("};")
    out.append("static_assert(sizeof option_url_table / sizeof option_url_table[0] == option_table_size);")
    out.append("")
    out.append("const pragma_url_entry pragma_url_table[pragma_url_table_size] = {")
    for text, suffix, _ in pragmas:
        out.append("    {%s, %s}," % (c_string(text.encode()), c_string(suffix.encode()) if suffix else "nullptr"))
    out.append("};")
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


main()
