#!/usr/bin/env python3
"""Turns the option description file into the option table sources.

Reads options.desc (one entry per option, one per enumeration, one per named
field of the options structure), sorts the options by their text without the
leading dash, computes the derived fields (back chains, text lengths, negation
indices, variable layout), checks the table invariants and the published
totals, and writes:

  option-ids.h       the OPT_ index constants and the table size
  options-struct.h   struct options_struct
  option-table.cc    option_table, option_enum_table, the default image

Every string of the tables lives in one character pool and is referred to by
its offset, so the tables are plain read-only data without relocations.

A broken invariant or total prints the offending rows and exits with status 1;
nothing is written then.
"""
import argparse
import re
import shlex
import sys

LANGUAGES = ["Ada", "AdaSCIL", "AdaWhy", "Algol68", "C", "C++", "Cobol", "D", "Fortran", "Go",
             "LTO", "LTOView", "Modula-2", "ObjC", "ObjC++", "Rust"]
CLASS_BITS = {
    "params": 0x10000, "warning": 0x20000, "optimization": 0x40000, "driver": 0x80000,
    "target": 0x100000, "common": 0x200000, "joined": 0x400000, "separate": 0x800000,
    "undocumented": 0x1000000, "reserved25": 0x2000000,
}
ATTR_BITS = {
    "disabled": 0x1, "separate-alias": 0x8, "negative-alias": 0x10, "no-driver-arg": 0x20,
    "reject-driver": 0x40, "no-neg": 0x80, "missing-ok": 0x100, "uint": 0x200, "hwi": 0x400,
    "tolower": 0x800, "byte-size": 0x1000,
}
VAR_KINDS = ["int", "equal", "bit-clear", "bit-set", "size", "string", "enum", "deferred"]
VAR_KIND_NAMES = ["VAR_INTEGER", "VAR_EQUAL", "VAR_BIT_CLEAR", "VAR_BIT_SET", "VAR_SIZE",
                  "VAR_STRING", "VAR_ENUM", "VAR_DEFERRED"]
FIELD_TYPES = {"int": "int", "int64": "int64_t", "uint64": "uint64_t", "string": "const char *",
               "bytes": "unsigned char *", "vector": "deferred_option_vec *"}

TABLE_SIZE = 2376
ENUM_COUNT = 81
NAMED_FIELDS = 52
FIRST_TEXT = "-###"
LAST_TEXT = "-z"

# The published totals: (description, predicate on a row, expected count).
def totals():
    t = []
    for name, bit, n in [("params", 0x10000, 323), ("warning", 0x20000, 546),
                         ("optimization", 0x40000, 561), ("driver", 0x80000, 245),
                         ("target", 0x100000, 60), ("common", 0x200000, 1086),
                         ("joined", 0x400000, 718), ("separate", 0x800000, 90),
                         ("undocumented", 0x1000000, 66), ("reserved25", 0x2000000, 1)]:
        t.append(("rows with " + name, lambda r, b=bit: r.flags & b, n))
    for name, bit, n in [("disabled", 0x1, 2), ("separate-alias", 0x8, 0), ("negative-alias", 0x10, 1),
                         ("no-driver-arg", 0x20, 4), ("reject-driver", 0x40, 4), ("no-neg", 0x80, 405),
                         ("missing-ok", 0x100, 31), ("uint", 0x200, 387), ("hwi", 0x400, 7),
                         ("tolower", 0x800, 5), ("byte-size", 0x1000, 6)]:
        t.append(("rows with " + name, lambda r, b=bit: r.attrs & b, n))
    t.append(("integer-kind rows (with or without variable)", lambda r: r.kind == 0, 1865))
    t.append(("rows that cancel themselves", lambda r: r.neg_index == r.index, 1283))
    t.append(("rows without negation relation", lambda r: r.neg_index == -1, 1071))
    t.append(("driver rows that are also common", lambda r: (r.flags & 0x80000) and (r.flags & 0x200000), 78))
    t.append(("driver rows that are also target", lambda r: (r.flags & 0x80000) and (r.flags & 0x100000), 0))
    return t

# Rows that the published table names for a property: the property must hold
# for exactly these rows.
EXACT_ROWS = [
    ("disabled", lambda r: r.attrs & 0x1, {"-fkeep-inline-dllexport", "-stdlib="}),
    ("negative-alias", lambda r: r.attrs & 0x10, {"-freg-struct-return"}),
    ("no-driver-arg", lambda r: r.attrs & 0x20,
     {"--write-dependencies", "--write-user-dependencies", "-MD", "-MMD"}),
    ("reject-driver", lambda r: r.attrs & 0x40, {"-imultiarch", "-lang-asm", "-quiet", "-version"}),
    ("reserved25", lambda r: r.flags & 0x2000000, {"-cpp="}),
    ("a warning message", lambda r: r.warn is not None, {"-fhandle-exceptions"}),
    ("joined and undocumented without language or class", lambda r:
     (r.flags & 0x400000) and (r.flags & 0x1000000) and not (r.flags & 0x3fffff), {"-gno-"}),
    ("no-driver-arg without separate", lambda r: (r.attrs & 0x20) and not (r.flags & 0x800000), set()),
    ("byte-size without hwi", lambda r: (r.attrs & 0x1000) and not (r.attrs & 0x400), set()),
]

# The negation relations with more than one member, as published: every other
# row points to itself or has none.  "-cpp=" joins the "-cpp"/"-nocpp" cycle
# without being a member of it.
NEGATION_CYCLES = [
    ["-Qn", "-Qy"],
    ["-cpp", "-nocpp"],
    ["-fPIC", "-fPIE", "-fpic", "-fpie"],
    ["-fuse-ld=plaf", "-fuse-ld=zorid"],
    ["-gyorn-pubnames", "-gno-pubnames", "-gpubnames"],
    ["-mbionic", "-myornlibc", "-muclibc", "-mmusl"],
    ["-pie", "-no-pie", "-shared", "-static-pie"],
]
NEGATION_TAILS = {"-cpp=": "-nocpp"}

NO_RELATION_ROWS = {"-Xlinker", "-Xassembler", "-Xpreprocessor", "-wrapper"}


class Row:
    def __init__(self, text, line):
        self.text = text
        self.line = line
        self.flags = 0
        self.attrs = 0
        self.langs = []
        self.help = None
        self.missing = None
        self.warn = None
        self.alias = None
        self.alias_arg = None
        self.neg_alias_arg = None
        self.negated_by = None
        self.neg = None          # explicit "self" or "none"
        self.var = None
        self.kind = 0
        self.kind_value = 0
        self.enum = None
        self.init = None
        self.range = None
        self.index = None


class Problems:
    def __init__(self):
        self.items = []

    def add(self, message, rows=()):
        self.items.append((message, list(rows)))

    def report(self, path):
        for message, rows in self.items:
            sys.stderr.write("%s: %s\n" % (path, message))
            for r in rows[:40]:
                sys.stderr.write("  line %d: %s\n" % (r.line, r.text))
            if len(rows) > 40:
                sys.stderr.write("  ... and %d more\n" % (len(rows) - 40))
        return bool(self.items)


def parse_value_token(token):
    # TEXT=VALUE[/setN][/canonical][/driver-only]
    text, sep, rest = token.rpartition("=")
    if not sep:
        raise ValueError("enumeration value without '=': %r" % token)
    parts = rest.split("/")
    value = int(parts[0])
    flags = 0
    for p in parts[1:]:
        if p == "canonical":
            flags |= 1
        elif p == "driver-only":
            flags |= 2
        elif p.startswith("set"):
            flags |= int(p[3:]) << 2
        else:
            raise ValueError("unknown value flag %r" % p)
    return text, value, flags


def parse(path, problems):
    rows, enums, fields = [], {}, []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            try:
                tokens = shlex.split(stripped, posix=True)
            except ValueError as e:
                problems.add("line %d: %s" % (number, e))
                continue
            head = tokens[0]
            if head == "enum":
                e = {"line": number, "heading": None, "unknown": None, "values": []}
                try:
                    n = int(tokens[1])
                    for tok in tokens[2:]:
                        if tok.startswith("help-heading="):
                            e["heading"] = tok[13:]
                        elif tok.startswith("unknown-message="):
                            e["unknown"] = tok[16:]
                        else:
                            e["values"].append(parse_value_token(tok))
                except (ValueError, IndexError) as ex:
                    problems.add("line %d: bad enumeration: %s" % (number, ex))
                    continue
                if n in enums:
                    problems.add("line %d: enumeration %d defined twice" % (number, n))
                enums[n] = e
                continue
            if head == "field":
                if len(tokens) < 3 or tokens[2] not in FIELD_TYPES:
                    problems.add("line %d: bad field entry" % number)
                    continue
                init = None
                for tok in tokens[3:]:
                    if tok.startswith("init="):
                        init = tok[5:]
                fields.append((tokens[1], tokens[2], init, number))
                continue
            if not head.startswith("-"):
                problems.add("line %d: an option text begins with '-': %r" % (number, head))
                continue
            r = Row(head, number)
            for tok in tokens[1:]:
                key, sep, value = tok.partition("=")
                if not sep:
                    if tok in CLASS_BITS:
                        r.flags |= CLASS_BITS[tok]
                    elif tok in ATTR_BITS:
                        r.attrs |= ATTR_BITS[tok]
                    else:
                        problems.add("unknown word %r" % tok, [r])
                    continue
                if key == "lang":
                    for lang in value.split(","):
                        if lang not in LANGUAGES:
                            problems.add("unknown language %r" % lang, [r])
                        else:
                            r.flags |= 1 << LANGUAGES.index(lang)
                            r.langs.append(lang)
                elif key == "help":
                    r.help = value
                elif key == "missing":
                    r.missing = value
                elif key == "warn":
                    r.warn = value
                elif key == "alias":
                    r.alias = value
                elif key == "alias-arg":
                    r.alias_arg = value
                elif key == "neg-alias-arg":
                    r.neg_alias_arg = value
                elif key == "negated-by":
                    r.negated_by = value
                elif key == "neg":
                    if value not in ("self", "none"):
                        problems.add("neg= takes self or none", [r])
                    r.neg = value
                elif key == "var":
                    r.var = value
                elif key == "kind":
                    name, _, arg = value.partition(":")
                    if name in ("enum", "enum-set", "enum-bit-set"):
                        r.kind = 6
                        r.kind_value = {"enum": 0, "enum-set": 1, "enum-bit-set": 2}[name]
                        try:
                            r.enum = int(arg)
                        except ValueError:
                            problems.add("enumeration number expected", [r])
                    elif name in VAR_KINDS:
                        r.kind = VAR_KINDS.index(name)
                        if name in ("equal", "bit-set", "bit-clear"):
                            try:
                                r.kind_value = int(arg, 0)
                            except ValueError:
                                problems.add("constant expected after %s:" % name, [r])
                    else:
                        problems.add("unknown variable kind %r" % value, [r])
                elif key == "enum":
                    # the enumeration of an option without variable (its
                    # values are listed by help; the decoder does not check them)
                    try:
                        r.enum = int(value)
                    except ValueError:
                        problems.add("enumeration number expected", [r])
                elif key == "init":
                    try:
                        r.init = int(value, 0)
                    except ValueError:
                        problems.add("integer initial value expected", [r])
                elif key == "range":
                    m = re.fullmatch(r"(-?\d+)\.\.(-?\d+)", value)
                    if not m:
                        problems.add("range=MIN..MAX expected", [r])
                    else:
                        r.range = (int(m.group(1)), int(m.group(2)))
                else:
                    problems.add("unknown key %r" % key, [r])
            rows.append(r)
    return rows, enums, fields


def sort_key(text):
    return text[1:].encode("utf-8")


def opt_name(text, collide):
    """OPT_ and the text without its leading dash, every character other than
    a letter or digit written as '_'; where two texts would give one name,
    their '=' signs are written as "_eq_" ("-Wlarger-than=" gives
    OPT_Wlarger_than_eq_, "-Wlarger-than-" OPT_Wlarger_than_)."""
    s = text[1:]
    if collide:
        s = s.replace("=", "_eq_")
    return "OPT_" + re.sub(r"[^A-Za-z0-9]", "_", s)


def build(rows, enums, fields, problems):
    # ---- order and indices
    texts = {}
    for r in rows:
        if r.text in texts:
            problems.add("option %s described twice" % r.text, [texts[r.text], r])
        texts[r.text] = r
    rows.sort(key=lambda r: sort_key(r.text))
    for i, r in enumerate(rows):
        r.index = i
    if len(rows) != TABLE_SIZE:
        problems.add("the table has %d rows, not %d" % (len(rows), TABLE_SIZE))
    if rows and rows[0].text != FIRST_TEXT:
        problems.add("row 0 is %s, not %s" % (rows[0].text, FIRST_TEXT), rows[:1])
    if rows and rows[-1].text != LAST_TEXT:
        problems.add("the last row is %s, not %s" % (rows[-1].text, LAST_TEXT), rows[-1:])
    for r in rows:
        if len(r.text) - 1 > 255 or len(r.text) < 2:
            problems.add("option text length out of range", [r])

    # ---- back chains: the longest joined row whose text is a proper prefix
    size = len(rows)
    joined = {r.text: r.index for r in rows if r.flags & CLASS_BITS["joined"]}
    for r in rows:
        r.back_chain = size
        for length in range(len(r.text) - 1, 0, -1):
            if r.text[:length] in joined:
                r.back_chain = joined[r.text[:length]]
                break
    # ---- aliases
    for r in rows:
        r.alias_target = size
        if r.alias is None:
            if r.alias_arg is not None or r.neg_alias_arg is not None:
                problems.add("alias arguments without an alias", [r])
            if r.attrs & (ATTR_BITS["separate-alias"] | ATTR_BITS["negative-alias"]):
                problems.add("alias attribute without an alias", [r])
            continue
        if r.alias == "ignored":
            r.alias_target = size + 2
        elif r.alias == "removed":
            r.alias_target = size + 3
        elif r.alias not in texts:
            problems.add("alias of an unknown option %s" % r.alias, [r])
            continue
        else:
            target = texts[r.alias]
            r.alias_target = target.index
            if target.alias is not None and not (r.attrs & ATTR_BITS["separate-alias"]):
                problems.add("alias of an alias (%s)" % target.text, [r, target])
        if r.alias in ("ignored", "removed") and (r.alias_arg is not None or r.neg_alias_arg is not None):
            problems.add("an ignored or removed alias has alias arguments", [r])
        if r.neg_alias_arg is not None:
            if r.alias_arg is None:
                problems.add("a negative alias argument without an alias argument", [r])
            if r.attrs & ATTR_BITS["negative-alias"]:
                problems.add("a negative alias argument on a negative alias", [r])

    # ---- negation relations
    for r in rows:
        if r.negated_by is not None:
            if r.negated_by not in texts:
                problems.add("negated by an unknown option %s" % r.negated_by, [r])
                r.neg_index = -1
            else:
                r.neg_index = texts[r.negated_by].index
        elif r.neg == "self":
            r.neg_index = r.index
        elif r.neg == "none":
            r.neg_index = -1
        elif (r.attrs & ATTR_BITS["no-neg"]) or (r.flags & (CLASS_BITS["joined"] | CLASS_BITS["separate"])) \
                or r.alias is not None:
            # Options with arguments keep every use, and an alias's records
            # carry its target's index, so neither cancels itself.
            r.neg_index = -1
        else:
            r.neg_index = r.index
    expected_next = {}
    for cycle in NEGATION_CYCLES:
        for i, text in enumerate(cycle):
            expected_next[text] = cycle[(i + 1) % len(cycle)]
    expected_next.update(NEGATION_TAILS)
    for r in rows:
        nxt = rows[r.neg_index].text if r.neg_index >= 0 and r.neg_index != r.index else None
        want = expected_next.get(r.text)
        if nxt != want:
            problems.add("negation relation %s, expected %s" % (nxt or "none/self", want or "none/self"), [r])
    for text, want in expected_next.items():
        if text not in texts:
            problems.add("negation member %s is missing" % text)
    # every walk from a cycle member returns to it
    for r in rows:
        if r.neg_index < 0 or r.neg_index == r.index or r.text in NEGATION_TAILS:
            continue
        seen, i = 0, r.neg_index
        while i != r.index and seen <= size:
            i = rows[i].neg_index
            seen += 1
            if i < 0:
                break
        if i != r.index:
            problems.add("the negation walk does not return", [r])
    for text in NO_RELATION_ROWS:
        if text in texts and texts[text].neg_index != -1:
            problems.add("repeated uses must all be kept: no negation relation", [texts[text]])

    # ---- enumerations
    if sorted(enums) != list(range(ENUM_COUNT)):
        problems.add("enumerations must be numbered 0 to %d" % (ENUM_COUNT - 1))
    for n, e in enums.items():
        if not e["values"]:
            problems.add("enumeration %d has no values (line %d)" % (n, e["line"]))
        e["values"].sort(key=lambda v: v[0].encode("utf-8"))
        e["users"] = []
    for r in rows:
        if r.kind == 6:
            if r.enum not in enums:
                problems.add("unknown enumeration %s" % r.enum, [r])
                continue
            e = enums[r.enum]
            e["users"].append(r)
            has_sets = [v[2] >> 2 != 0 for v in e["values"]]
            if r.kind_value == 1 and not all(has_sets):
                problems.add("an enumeration-set option needs a set number on every value", [r])
            if r.kind_value != 1 and any(has_sets):
                problems.add("set numbers belong to enumeration-set options only", [r])
            if not (r.flags & CLASS_BITS["joined"]) and not (r.flags & CLASS_BITS["separate"]):
                problems.add("an enumeration option takes an argument", [r])
        elif r.enum is not None:
            if r.var is not None:
                problems.add("enumeration given for a non-enumeration variable", [r])
            elif r.enum in enums:
                enums[r.enum]["users"].append(r)
    for n, e in enums.items():
        if not e["users"]:
            problems.add("enumeration %d is used by no option (line %d)" % (n, e["line"]))

    # ---- argument checks
    for r in rows:
        takes_arg = r.flags & (CLASS_BITS["joined"] | CLASS_BITS["separate"])
        if (r.attrs & (ATTR_BITS["uint"] | ATTR_BITS["hwi"] | ATTR_BITS["missing-ok"] | ATTR_BITS["tolower"])) \
                and not takes_arg:
            problems.add("argument attributes on an option without argument", [r])
        if r.kind in (5, 6, 7, 4) and not takes_arg:
            problems.add("a %s variable needs an argument" % VAR_KINDS[r.kind], [r])
        if r.var is None and (r.kind != 0 or r.init is not None):
            problems.add("variable kind or initial value without a variable", [r])
        if r.range is not None and not (r.attrs & (ATTR_BITS["uint"] | ATTR_BITS["hwi"])):
            problems.add("a range on a non-integer argument", [r])

    # ---- exact rows
    for what, pred, want in EXACT_ROWS:
        got = {r.text for r in rows if pred(r)}
        if got != want:
            bad = [texts[t] for t in sorted(got ^ want) if t in texts]
            problems.add("rows with %s: expected %s" % (what, ", ".join(sorted(want)) or "none"), bad)

    # ---- totals
    for what, pred, want in totals():
        got = [r for r in rows if pred(r)]
        if len(got) != want:
            problems.add("%s: %d, the published total is %d" % (what, len(got), want), got)

    # ---- variables and fields
    variables = {}
    order = []
    for r in rows:
        if r.var is None:
            continue
        if r.kind == 5:
            ctype = "string"
        elif r.kind == 7:
            ctype = "vector"
        elif r.kind == 4 or (r.attrs & ATTR_BITS["hwi"]):
            ctype = "int64"
        else:
            ctype = "int"
        if r.var in variables:
            v = variables[r.var]
            if v["type"] != ctype:
                problems.add("variable %s shared with another type" % r.var, [r, v["rows"][0]])
            if r.init is not None and v["init"] is not None and r.init != v["init"]:
                problems.add("variable %s has two initial values" % r.var, [r, v["rows"][0]])
            if r.init is not None:
                v["init"] = r.init
            v["rows"].append(r)
        else:
            variables[r.var] = {"type": ctype, "init": r.init, "rows": [r]}
            order.append(r.var)
    if len(fields) != NAMED_FIELDS:
        problems.add("%d named fields, the published count is %d" % (len(fields), NAMED_FIELDS))
    for name, ftype, init, line in fields:
        if name in variables:
            # an option may set a named field directly (for example bits of
            # target_flags); the field's own type must then fit the kind
            v = variables.pop(name)
            order.remove(name)
            if FIELD_TYPES[ftype] != FIELD_TYPES[v["type"]]:
                problems.add("named field %s (line %d) has another type than its options" % (name, line),
                             v["rows"])
            if v["init"] is not None:
                problems.add("named field %s takes its initial value from its field entry" % name, v["rows"])
    # ---- index constant names
    base = {}
    for r in rows:
        base.setdefault(opt_name(r.text, False), []).append(r)
    for name, group in base.items():
        for r in group:
            r.opt = opt_name(r.text, len(group) > 1)
    seen = {}
    for r in rows:
        if r.opt in seen:
            problems.add("index constant %s is not unique" % r.opt, [seen[r.opt], r])
        seen[r.opt] = r
    return variables, order


class Pool:
    """One character array holding every text; offset 0 is the empty text and
    stands for "none"."""

    def __init__(self):
        self.data = bytearray(b"\0")
        self.offsets = {}

    def add(self, text):
        if text is None:
            return 0
        if text in self.offsets:
            return self.offsets[text]
        off = len(self.data)
        self.data += text.encode("utf-8") + b"\0"
        self.offsets[text] = off
        return off


def c_string_lines(data):
    out, line = [], ""
    for b in data:
        if b == 0:
            piece = "\\000"  # three digits: a digit may follow
        elif b in (0x22, 0x5c):
            piece = "\\" + chr(b)
        elif 0x20 <= b < 0x7f and b != 0x3f:
            piece = chr(b)
        else:
            piece = "\\%03o" % b
        line += piece
        if len(line) > 90 and b == 0:
            out.append('  "%s"' % line)
            line = ""
    if line:
        out.append('  "%s"' % line)
    return "\n".join(out)


def write_outputs(outdir, rows, enums, fields, variables, order):
    size = len(rows)
    ids = ["// Generated from options/options.desc by options/gen-options.py; do not edit.",
           "#pragma once", "", "#include <cstddef>", "",
           "// The row of each option in option_table: OPT_ and the text without its",
           "// leading dash, other characters than letters and digits written as '_'",
           "// (\"-fdiagnostics-color=\" is OPT_fdiagnostics_color_); where two texts",
           "// would share a name, their '=' are written as \"_eq_\".",
           "enum opt_code : unsigned {"]
    for r in rows:
        ids.append("  %s = %d, // %s" % (r.opt, r.index, r.text))
    ids += ["};", "", "constexpr size_t option_table_size = %d;" % size,
            "constexpr size_t option_enum_table_size = %d;" % len(enums), ""]

    st = ["// Generated from options/options.desc by options/gen-options.py; do not edit.",
          "#pragma once", "", "#include <cstdint>", "",
          "struct deferred_option_vec;", "",
          "// Every option variable, then the named fields that are not options.",
          "struct options_struct {"]
    for name in order:
        v = variables[name]
        st.append("  %s%s%s;" % (FIELD_TYPES[v["type"]], "" if FIELD_TYPES[v["type"]].endswith("*") else " ",
                                 name) + "  // " + ", ".join(r.text for r in v["rows"][:3]))
    for name, ftype, init, line in fields:
        st.append("  %s%s%s;" % (FIELD_TYPES[ftype], "" if FIELD_TYPES[ftype].endswith("*") else " ", name))
    st += ["};", ""]

    pool = Pool()
    for r in rows:
        r.o_text = pool.add(r.text)
    for r in rows:
        r.o_help = pool.add(r.help)
        r.o_missing = pool.add(r.missing)
        r.o_warn = pool.add(r.warn)
        r.o_alias_arg = pool.add(r.alias_arg)
        r.o_neg_alias_arg = pool.add(r.neg_alias_arg)
    value_rows = []
    for n in sorted(enums):
        e = enums[n]
        e["o_heading"] = pool.add(e["heading"])
        e["o_unknown"] = pool.add(e["unknown"])
        e["first"] = len(value_rows)
        for text, value, flags in e["values"]:
            value_rows.append((pool.add(text), value, flags, text))
        value_rows.append((0, 0, 0, None))
    for name, ftype, init, line in fields:
        pass

    cc = ["// Generated from options/options.desc by options/gen-options.py; do not edit.",
          '#include "options/option-table.h"', "", "#include <cstddef>", "",
          '#include "options/options.h"', "",
          "extern const char option_text_pool[];",
          "const char option_text_pool[] =", c_string_lines(pool.data) + ";", ""]
    cc.append("const option_enum_value option_enum_values[] = {")
    for off, value, flags, text in value_rows:
        cc.append("  {%d, %d, %d}, // %s" % (off, value, flags, text if text is not None else "end"))
    cc += ["};", ""]
    # accessors: one pair per enumeration, sharing bodies through the template
    cc += ["namespace {", "void enum_set_int(void *var, int value) { *static_cast<int *>(var) = value; }",
           "int enum_get_int(const void *var) { return *static_cast<const int *>(var); }",
           "} // namespace", ""]
    cc.append("const option_enum option_enum_table[%d] = {" % len(enums))
    for n in sorted(enums):
        e = enums[n]
        cc.append("  {%d, %d, %d, %d, sizeof(int), enum_set_int, enum_get_int}, // %d %s" %
                  (e["o_heading"], e["o_unknown"], e["first"], len(e["values"]), n,
                   " ".join(u.text for u in e["users"])))
    cc += ["};", ""]
    cc.append("const option_descriptor option_table[%d] = {" % size)
    flag_names = [(v, k) for k, v in CLASS_BITS.items()]
    for r in rows:
        var_off = "offsetof(options_struct, %s)" % r.var if r.var else "0xffff"
        rng = r.range if r.range else (0, -1)
        cc.append("  {%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, 0x%x, 0x%x, %s, %d, %s, %d, %d, %d}, // %s" % (
            r.o_text, r.o_help, r.o_missing, r.o_warn, r.o_alias_arg, r.o_neg_alias_arg,
            r.alias_target, r.back_chain, len(r.text) - 1, r.neg_index, r.flags, r.attrs, var_off,
            r.enum if r.enum is not None else 0, VAR_KIND_NAMES[r.kind], r.kind_value, rng[0], rng[1],
            r.text))
    cc += ["};", ""]
    cc.append("const options_struct default_options_image = {")
    for name in order:
        v = variables[name]
        if v["init"] is not None and v["init"] != 0:
            cc.append("  .%s = %d," % (name, v["init"]))
    for name, ftype, init, line in fields:
        if init is not None and init != "0":
            cc.append("  .%s = %s," % (name, init))
    cc += ["};", ""]
    cc.append("const options_struct_field options_struct_fields[] = {")
    for name, ftype, init, line in fields:
        cc.append('  {"%s", offsetof(options_struct, %s)},' % (name, name))
    cc += ["  {nullptr, 0},", "};", ""]
    cc.append("const size_t option_enum_value_count = %d;" % len(value_rows))
    cc.append("")

    for name, text in (("option-ids.h", ids), ("options-struct.h", st), ("option-table.cc", cc)):
        with open("%s/%s" % (outdir, name), "w", encoding="utf-8") as f:
            f.write("\n".join(text) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("description")
    ap.add_argument("--output-dir", help="where to write the sources (omit to check only)")
    args = ap.parse_args()
    problems = Problems()
    rows, enums, fields = parse(args.description, problems)
    variables, order = build(rows, enums, fields, problems)
    if problems.report(args.description):
        return 1
    if args.output_dir:
        write_outputs(args.output_dir, rows, enums, fields, variables, order)
    return 0


if __name__ == "__main__":
    sys.exit(main())
