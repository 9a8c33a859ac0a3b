#!/usr/bin/env python3
"""Sets the DWARF reader's answers for an ELF file beside an independent reader's.

  check-dwarf-lookup.py [--lines-only] [--tool PATH] FILE

Two comparisons, both over the whole file:
  * line rows: every row of every line table as llvm-dwarfdump-14 --debug-line
    prints it (end-of-sequence rows left out, repeated rows folded, stably
    sorted by address within a table), with file names joined from the table's
    directories, against `dwarf-lookup --rows`;
  * lookups: at every row address and every function symbol of the file's
    own symbol table that lies in a line table, the frames of
    llvm-symbolizer-14 --no-demangle --inlines (function, file and line,
    innermost first) against `dwarf-lookup`.
With --lines-only (units whose functions live elsewhere) only the innermost
file and line are compared, and the reader must name no function.
Exits 1 on any difference, printing the first ones; 2 when a tool is missing.
"""
import argparse
import re
import shutil
import subprocess
import sys


def run(argv, stdin=None):
    if shutil.which(argv[0]) is None:
        sys.exit(f"check-dwarf-lookup: {argv[0]} not found")
    r = subprocess.run(argv, input=stdin, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"check-dwarf-lookup: {' '.join(argv)} failed ({r.returncode}):\n{r.stderr}{r.stdout}")
    return r.stdout


def comp_dirs(path):
    """DW_AT_comp_dir of every unit, by line-table offset."""
    out = run(["llvm-dwarfdump-14", "--debug-info", path])
    dirs, stmt, comp = {}, None, None
    for line in out.splitlines():
        m = re.search(r"DW_TAG_(compile|skeleton)_unit", line)
        if m:
            if stmt is not None:
                dirs[stmt] = comp
            stmt, comp = None, None
            continue
        m = re.search(r'DW_AT_stmt_list\s+\((0x[0-9a-f]+)\)', line)
        if m:
            stmt = int(m.group(1), 16)
        m = re.search(r'DW_AT_comp_dir\s+\("(.*)"\)', line)
        if m:
            comp = m.group(1)
    if stmt is not None:
        dirs[stmt] = comp
    return dirs


def join(d, name):
    if name.startswith("/") or d is None:
        return name
    return d + "/" + name


def expected_rows(path):
    out = run(["llvm-dwarfdump-14", "--debug-line", path])
    cdirs = comp_dirs(path)
    tables = []
    table = None
    inside = set()
    for line in out.splitlines():
        m = re.match(r"debug_line\[(0x[0-9a-f]+)\]", line)
        if m:
            off = int(m.group(1), 16)
            table = {"version": None, "dirs": {}, "files": {}, "rows": [],
                     "comp": cdirs.get(off), "ended": True}
            tables.append(table)
            cur = None
            continue
        if table is None:
            continue
        m = re.match(r"\s+version: (\d+)", line)
        if m:
            table["version"] = int(m.group(1))
        m = re.match(r'include_directories\[\s*(\d+)\] = "(.*)"', line)
        if m:
            table["dirs"][int(m.group(1))] = m.group(2)
        m = re.match(r"file_names\[\s*(\d+)\]:", line)
        if m:
            cur = int(m.group(1))
            table["files"][cur] = [None, 0]
        m = re.match(r'\s+name: "(.*)"', line)
        if m and cur is not None:
            table["files"][cur][0] = m.group(1)
        m = re.match(r"\s+dir_index: (\d+)", line)
        if m and cur is not None:
            table["files"][cur][1] = int(m.group(1))
        m = re.match(r"(0x[0-9a-f]{16})\s+(\d+)\s+(\d+)\s+(\d+)\s+\d+\s+\d+\s*(.*)$", line)
        if m:
            pc = int(m.group(1), 16)
            prev = table["rows"][-1][0] if table["rows"] and not table["ended"] else None
            # An address inside a row's stretch, not only its start.
            if prev is not None and pc > prev + 1:
                inside.add(prev + 1)
            table["ended"] = "end_sequence" in m.group(5)
            if table["ended"]:
                continue
            table["rows"].append((pc, int(m.group(4)), int(m.group(2))))
    result = []
    for t in tables:
        if t["version"] < 5:
            t["dirs"][0] = t["comp"]
        names = {}
        for index, (name, d) in t["files"].items():
            names[index] = join(t["dirs"].get(d), name)
        rows, last = [], None
        for pc, f, ln in t["rows"]:
            if (pc, f, ln) != last:
                rows.append((pc, names.get(f, "??"), ln))
            last = (pc, f, ln)
        rows.sort(key=lambda r: r[0])
        result.extend(rows)
    return result, inside


def our_rows(tool, path):
    rows = []
    for line in run([tool, "--rows", path]).splitlines():
        m = re.match(r"0x([0-9a-f]+) (.*):(-?\d+)$", line)
        if not m:
            sys.exit(f"check-dwarf-lookup: unexpected line from {tool}: {line}")
        rows.append((int(m.group(1), 16), m.group(2), int(m.group(3))))
    return rows


def function_symbols(path):
    """Function symbols: name -> address, and the addresses to look up in
    them: first, middle and last byte."""
    out = run(["llvm-nm-14", "--defined-only", "-S", path])
    syms, inside = {}, set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "TtWw":
            start, size = int(parts[0], 16), int(parts[1], 16)
            syms[parts[3]] = start
            inside |= {start, start + size // 2, start + max(size, 1) - 1}
        elif len(parts) == 3 and parts[1] in "TtWw":
            syms[parts[2]] = int(parts[0], 16)
            inside.add(syms[parts[2]])
    return syms, inside


def explain(addr, theirs, ours, syms, from_symbols):
    """The known reason why the two readers differ at ADDR, or None."""
    # No unit covers the address: the other reader names it from the symbol
    # table, which is the module loader's business, not the DWARF reader's.
    if from_symbols and ours == [("??", "??", 0)] and theirs[-1][2] == 0:
        return "no DWARF, symbol-table name"
    if len(theirs) != len(ours):
        return None
    reasons = []
    for i, (t, o) in enumerate(zip(theirs, ours)):
        if t == o:
            continue
        name_ok = t[0] == o[0]
        # The other reader puts the symbol-table name in place of the
        # outermost function's DWARF name; aliases (complete and base object
        # constructors and destructors) share one address.
        if not name_ok and i == len(ours) - 1 and t[0] in syms and o[0] in syms and \
                syms[t[0]] == syms[o[0]]:
            name_ok = True
            reasons.append("symbol-table alias for the function")
        file_ok = t[1] == o[1]
        # A relative include directory gives a name relative to the unit's
        # directory, which the other reader prepends.
        if not file_ok and not o[1].startswith("/") and t[1].endswith("/" + o[1]):
            file_ok = True
            reasons.append("relative directory")
        if not (name_ok and file_ok and t[2] == o[2]):
            return None
    return ", ".join(sorted(set(reasons))) or None


def parse_blocks(text, llvm):
    blocks, cur = [], []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line == "":
            if cur or (i + 1 < len(lines)):
                blocks.append(cur)
            cur = []
            i += 1
            continue
        if llvm:
            loc = lines[i + 1]
            m = re.match(r"(.*):(\d+):\d+$", loc)
            cur.append((line, m.group(1) if m else loc, int(m.group(2)) if m else 0))
            i += 2
        else:
            m = re.match(r"(\S+) (.*):(-?\d+)$", line)
            if not m:
                sys.exit(f"check-dwarf-lookup: unexpected line: {line}")
            cur.append((m.group(1), m.group(2), int(m.group(3))))
            i += 1
    return [b for b in blocks if b or True]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lines-only", action="store_true")
    ap.add_argument("--tool", default="dwarf-lookup")
    ap.add_argument("file")
    args = ap.parse_args()

    failures = []
    want, inside = expected_rows(args.file)
    got = our_rows(args.tool, args.file)
    if not want:
        failures.append("no line rows at all")
    if want != got:
        for i, (w, g) in enumerate(zip(want, got)):
            if w != g:
                failures.append(f"row {i}: want 0x{w[0]:x} {w[1]}:{w[2]}, got 0x{g[0]:x} {g[1]}:{g[2]}")
                break
        if len(want) != len(got):
            failures.append(f"{len(want)} rows wanted, {len(got)} read")

    low = min((r[0] for r in want), default=0)
    high = max((r[0] for r in want), default=0)
    syms, in_symbols = function_symbols(args.file)
    row_addrs = {r[0] for r in want}
    addrs = sorted(row_addrs | inside | {a for a in in_symbols if low <= a <= high})
    stdin = "".join(f"0x{a:x}\n" for a in addrs)
    theirs = parse_blocks(run(["llvm-symbolizer-14", "--no-demangle", "--inlines",
                               "--obj=" + args.file], stdin), True)
    ours = parse_blocks(run([args.tool, args.file], stdin), False)
    if len(theirs) < len(addrs) or len(ours) < len(addrs):
        failures.append(f"{len(addrs)} addresses, {len(theirs)} and {len(ours)} answers")
    inlined = 0
    explained = {}
    for a, t, o in zip(addrs, theirs, ours):
        if args.lines_only:
            same = len(o) == 1 and o[0][0] == "??" and o[0][1:] == t[0][1:]
        else:
            same = t == o
        inlined += len(t) > 1
        if same:
            continue
        reason = None if args.lines_only else explain(a, t, o, syms,
                                                      a not in row_addrs and a not in inside)
        if reason:
            explained[reason] = explained.get(reason, 0) + 1
        else:
            failures.append(f"0x{a:x}: want {t}, got {o}")
    print(f"{len(got)} rows, {len(addrs)} addresses, {inlined} with inlined frames, "
          f"{len(failures)} differences")
    for reason, count in sorted(explained.items()):
        print(f"  known difference: {reason}: {count}")
    for f in failures[:20]:
        print("  " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
