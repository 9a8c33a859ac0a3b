#!/usr/bin/env python3
"""Turns the AArch64 extension, architecture and CPU data into table sources.

Reads extensions.def, architectures.def and cpus.def, computes the 128-bit
feature sets (every architecture and CPU set is closed under the implied sets
of its extensions, so that no CPU lacks a feature one of its extensions
needs), checks the invariants and the published totals, and writes:

  aarch64-ids.h        row numbers of the extensions and architectures, the
                       architecture-level bits
  aarch64-tables.cc    aarch64_extensions, aarch64_architectures, aarch64_cpus
                       and their name indexes for binary search

The loaders are shared with the native-detection generator.  A broken
invariant or total prints the offending rows and exits with status 1; nothing
is written then.
"""
import argparse
import os
import sys

EXTENSION_COUNT = 106
ARCHITECTURE_COUNT = 18
CPU_COUNT = 117
FIRST_EXTENSION_BIT = 3
# The architecture-level bits, in bit order from 109.
LEVELS = ["8A", "8_1A", "8_2A", "8_3A", "8_4A", "8_5A", "8_6A", "8_7A", "8_8A", "8_9A", "8R",
          "9A", "9_1A", "9_2A", "9_3A", "9_4A", "9_5A", "9_6A"]
FIRST_LEVEL_BIT = 109
ALIASES = ["crypto", "sve2-aes", "sve2-bitperm", "sve2-sha3", "sve2-sm4"]


class DataError(Exception):
    pass


def data_rows(path, columns, split_once=False):
    """(line number, [columns]) of every non-comment line of PATH."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = line.split("|", 1) if split_once else line.split("|")
            parts = [p.strip() for p in parts]
            if len(parts) != columns:
                raise DataError("%s:%d: expected %d columns, found %d" %
                                (path, number, columns, len(parts)))
            rows.append((number, parts))
    return rows


def names(text):
    return [] if text == "-" else text.split()


class Extension:
    pass


def load_extensions(path):
    rows = data_rows(path, 5)
    exts = []
    by_name = {}
    for index, (line, (name, on, off, explicit, alias)) in enumerate(rows):
        e = Extension()
        e.line, e.index, e.name, e.bit = line, index, name, FIRST_EXTENSION_BIT + index
        e.on_names, e.off_names = names(on), names(off)
        e.explicit_names = e.on_names if explicit == "same" else names(explicit)
        e.alias_names = names(alias)
        if name in by_name:
            raise DataError("%s:%d: extension %s given twice" % (path, line, name))
        by_name[name] = e
        exts.append(e)
    problems = []
    if len(exts) != EXTENSION_COUNT:
        problems.append("%d extensions, expected %d" % (len(exts), EXTENSION_COUNT))
    for e in exts:
        for n in e.on_names + e.off_names + e.explicit_names + e.alias_names:
            if n not in by_name:
                problems.append("%s:%d: %s names unknown extension %s" % (path, e.line, e.name, n))
    if problems:
        raise DataError("\n".join(problems))
    for e in exts:
        own = 1 << e.bit
        e.on = own | sum_bits(by_name, e.on_names)
        e.off = own | sum_bits(by_name, e.off_names)
        e.explicit = own | sum_bits(by_name, e.explicit_names)
        e.alias = sum_bits(by_name, e.alias_names)
    # The positive modifier must set everything the extensions it sets need,
    # and the negative one must clear everything that needs the extension.
    for e in exts:
        closed = e.on
        for n in e.on_names:
            closed |= by_name[n].on
        if closed != e.on:
            problems.append("%s:%d: the set of +%s lacks %s" %
                            (path, e.line, e.name, bit_names(exts, closed & ~e.on)))
        dependents = 0
        for d in exts:
            if d is not e and d.explicit & (1 << e.bit):
                dependents |= 1 << d.bit
        changed = True
        while changed:
            changed = False
            for d in exts:
                if d.explicit & dependents & ~(1 << d.bit) and not dependents & (1 << d.bit):
                    dependents |= 1 << d.bit
                    changed = True
        if dependents & ~e.off:
            problems.append("%s:%d: +no%s keeps %s, which needs it" %
                            (path, e.line, e.name, bit_names(exts, dependents & ~e.off)))
    aliases = [e.name for e in exts if e.alias]
    if aliases != ALIASES:
        problems.append("alias extensions are %s, expected %s" % (aliases, ALIASES))
    for e in exts:
        if e.alias & ~e.on:
            problems.append("%s:%d: alias %s stands for extensions it does not set" %
                            (path, e.line, e.name))
    if problems:
        raise DataError("\n".join(problems))
    return exts, by_name


def sum_bits(by_name, items):
    bits = 0
    for n in items:
        bits |= 1 << by_name[n].bit
    return bits


def bit_names(exts, bits):
    return ", ".join(e.name for e in exts if bits & (1 << e.bit))


def closure(by_name, ext_names):
    bits = 0
    for n in ext_names:
        bits |= by_name[n].on
    return bits


class Architecture:
    pass


def load_architectures(path, by_name):
    rows = data_rows(path, 3)
    archs = []
    problems = []
    seen = set()
    for index, (line, (name, levels, extensions)) in enumerate(rows):
        a = Architecture()
        a.line, a.id, a.name = line, index, name
        a.levels = levels.split()
        a.level = a.levels[-1] if a.levels else None
        if name in seen:
            problems.append("%s:%d: architecture %s given twice" % (path, line, name))
        seen.add(name)
        bits = 0
        for level in a.levels:
            if level not in LEVELS:
                problems.append("%s:%d: unknown architecture level %s" % (path, line, level))
            else:
                bits |= 1 << (FIRST_LEVEL_BIT + LEVELS.index(level))
        for n in names(extensions):
            if n not in by_name:
                problems.append("%s:%d: unknown extension %s" % (path, line, n))
        if problems:
            continue
        a.flags = bits | closure(by_name, names(extensions))
        archs.append(a)
    if problems:
        raise DataError("\n".join(problems))
    if len(archs) != ARCHITECTURE_COUNT:
        raise DataError("%d architectures, expected %d" % (len(archs), ARCHITECTURE_COUNT))
    own_levels = [a.level for a in archs]
    if own_levels != LEVELS:
        raise DataError("the architectures' own levels %s are not one per level in order" %
                        own_levels)
    return archs


class Cpu:
    pass


def load_cpus(path, by_name, archs):
    rows = data_rows(path, 3)
    arch_by_name = {a.name: a for a in archs}
    cpus = []
    problems = []
    for index, (line, (name, arch, extensions)) in enumerate(rows):
        c = Cpu()
        c.line, c.id, c.name = line, index, name
        if arch not in arch_by_name:
            problems.append("%s:%d: unknown architecture %s" % (path, line, arch))
            continue
        c.arch = arch_by_name[arch]
        for n in names(extensions):
            if n not in by_name:
                problems.append("%s:%d: unknown extension %s" % (path, line, n))
        if problems:
            continue
        c.flags = c.arch.flags | closure(by_name, names(extensions))
        cpus.append(c)
    if problems:
        raise DataError("\n".join(problems))
    if len(cpus) != CPU_COUNT:
        raise DataError("%d CPUs, expected %d" % (len(cpus), CPU_COUNT))
    return cpus


def load_all(directory):
    exts, by_name = load_extensions(os.path.join(directory, "extensions.def"))
    archs = load_architectures(os.path.join(directory, "architectures.def"), by_name)
    cpus = load_cpus(os.path.join(directory, "cpus.def"), by_name, archs)
    return exts, archs, cpus


def flags_literal(bits):
    return "{0x%016xull, 0x%016xull}" % (bits & (2**64 - 1), bits >> 64)


def identifier(name):
    return name.replace("-", "_").replace(".", "_")


def write_ids(path, exts, archs):
    out = ["// Generated by gen-aarch64-tables.py from extensions.def and architectures.def.",
           "#pragma once", "",
           "// Extension rows; row R owns feature bit 3 + R.",
           "enum aarch64_extension_row : int {"]
    out += ["  AARCH64_EXT_%s = %d," % (identifier(e.name), e.index) for e in exts]
    out += ["};", "", "// Architecture ids (rows of the architecture table).",
            "enum aarch64_architecture_id : int {"]
    out += ["  AARCH64_ARCH_%s = %d," % (identifier(a.name), a.id) for a in archs]
    out += ["};", "", "// Architecture-level feature bits.", "enum aarch64_level_bit : int {"]
    out += ["  AARCH64_LEVEL_%s = %d," % (level, FIRST_LEVEL_BIT + i)
            for i, level in enumerate(LEVELS)]
    out += ["};", ""]
    write(path, out)


def name_index(rows):
    # Stable: among equal names the first row comes first, which lookups take.
    return [i for i, _ in sorted(enumerate(rows), key=lambda item: item[1].name.encode())]


def write_tables(path, exts, archs, cpus):
    out = ["// Generated by gen-aarch64-tables.py from extensions.def, architectures.def and",
           "// cpus.def.",
           '#include "options/common/config/aarch64/aarch64-names.h"', "",
           "const aarch64_extension aarch64_extensions[AARCH64_EXTENSION_COUNT + 1] = {"]
    for e in exts:
        out.append('    {"%s", %d, %s, %s, %s, %s},' % (
            e.name, e.bit, flags_literal(e.on), flags_literal(e.off), flags_literal(e.explicit),
            flags_literal(e.alias)))
    out += ["    {nullptr, 0, {0, 0}, {0, 0}, {0, 0}, {0, 0}},", "};", "",
            "const aarch64_architecture aarch64_architectures[AARCH64_ARCHITECTURE_COUNT + 1] = {"]
    for a in archs:
        out.append('    {"%s", %d, %s},' % (a.name, a.id, flags_literal(a.flags)))
    out += ["    {nullptr, AARCH64_NO_ARCHITECTURE, {0, 0}},", "};", "",
            "const aarch64_cpu aarch64_cpus[AARCH64_CPU_COUNT + 1] = {"]
    for c in cpus:
        out.append('    {"%s", %d, %d, %s},' % (c.name, c.id, c.arch.id, flags_literal(c.flags)))
    out += ["    {nullptr, AARCH64_NO_CPU, AARCH64_NO_ARCHITECTURE, {0, 0}},", "};", ""]
    for table, rows, count in [("extensions", exts, "AARCH64_EXTENSION_COUNT"),
                               ("architectures", archs, "AARCH64_ARCHITECTURE_COUNT"),
                               ("cpus", cpus, "AARCH64_CPU_COUNT")]:
        index = name_index(rows)
        out.append("const unsigned char aarch64_%s_by_name[%s] = {" % (table, count))
        for start in range(0, len(index), 16):
            out.append("    " + ", ".join(str(i) for i in index[start:start + 16]) + ",")
        out += ["};", ""]
    write(path, out)


def write(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("data_dir")
    parser.add_argument("--output-dir", required=True)
    args = parser.parse_args()
    try:
        exts, archs, cpus = load_all(args.data_dir)
    except DataError as problem:
        print("gen-aarch64-tables.py: %s" % problem, file=sys.stderr)
        return 1
    os.makedirs(args.output_dir, exist_ok=True)
    write_ids(os.path.join(args.output_dir, "aarch64-ids.h"), exts, archs)
    write_tables(os.path.join(args.output_dir, "aarch64-tables.cc"), exts, archs, cpus)
    return 0


if __name__ == "__main__":
    sys.exit(main())
