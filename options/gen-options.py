#!/usr/bin/env python3
"""Turns the option description file into the option table sources.

Reads options.desc (one entry per option, one per enumeration, one per named
field of the options structure), sorts the options by their text without the
leading dash, computes the derived fields (back chains, text lengths, negation
indices, variable layout), checks the table invariants and the published
totals, and writes:

  option-ids.h       the OPT_ index constants and the table size
  option-flags.h     the flag and attribute bits, from the lists below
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
# The flag bits of option_descriptor::flags (bit i of the language mask stands
# for LANGUAGES[i]) and of option_descriptor::option_attributes: the word of
# the description file, the constant's name and its value. option-flags.h is
# written from these lists, so the table and the code that reads it share one
# definition.
LANGUAGE_MASK = (1 << len(LANGUAGES)) - 1
CLASS_FLAGS = [
    ("params", "OPTF_PARAMS", 0x10000), ("warning", "OPTF_WARNING", 0x20000),
    ("optimization", "OPTF_OPTIMIZATION", 0x40000), ("driver", "OPTF_DRIVER", 0x80000),
    ("target", "OPTF_TARGET", 0x100000), ("common", "OPTF_COMMON", 0x200000),
    ("joined", "OPTF_JOINED", 0x400000), ("separate", "OPTF_SEPARATE", 0x800000),
    ("undocumented", "OPTF_UNDOCUMENTED", 0x1000000), ("reserved25", "OPTF_RESERVED_25", 0x2000000),
]
ATTRIBUTE_FLAGS = [
    ("disabled", "OPTA_DISABLED", 0x1), ("separate-alias", "OPTA_SEPARATE_ALIAS", 0x8),
    ("negative-alias", "OPTA_NEGATIVE_ALIAS", 0x10), ("no-driver-arg", "OPTA_NO_DRIVER_ARG", 0x20),
    ("reject-driver", "OPTA_REJECT_DRIVER", 0x40), ("no-neg", "OPTA_REJECT_NEGATIVE", 0x80),
    ("missing-ok", "OPTA_MISSING_OK", 0x100), ("uint", "OPTA_UINTEGER", 0x200),
    ("hwi", "OPTA_HOST_WIDE_INT", 0x400), ("tolower", "OPTA_TOLOWER", 0x800),
    ("byte-size", "OPTA_BYTE_SIZE", 0x1000),
]
# The two bits of the separate-argument count, which no description word sets.
SEPARATE_NARGS = 0x6
# The flags of an enumeration value: canonical, driver-only, and the set
# number above them.
ENUM_VALUE_FLAGS = [("canonical", "OPTION_ENUM_CANONICAL", 1),
                    ("driver-only", "OPTION_ENUM_DRIVER_ONLY", 2)]
ENUM_SET_SHIFT = 2

CLASS_BITS = {word: value for word, _, value in CLASS_FLAGS}
ATTR_BITS = {word: value for word, _, value in ATTRIBUTE_FLAGS}
ENUM_BITS = {word: value for word, _, value in ENUM_VALUE_FLAGS}
# Every language and option class bit (not the argument and documentation
# bits): a row with none of them belongs nowhere.
LANGUAGE_AND_CLASS_MASK = LANGUAGE_MASK
for _word in ("params", "warning", "optimization", "driver", "target", "common"):
    LANGUAGE_AND_CLASS_MASK |= CLASS_BITS[_word]


def check_flag_layout(problems):
    """Each flag is one bit, and no two flags of one field share it."""
    for group, used in ((CLASS_FLAGS, LANGUAGE_MASK), (ATTRIBUTE_FLAGS, SEPARATE_NARGS),
                        (ENUM_VALUE_FLAGS, ~((1 << ENUM_SET_SHIFT) - 1))):
        for word, name, value in group:
            if value & (value - 1):
                problems.add("flag %s (%s) is not one bit" % (name, word))
            if used & value:
                problems.add("flag %s (%s) overlaps another" % (name, word))
            used |= value


VAR_KINDS = ["int", "equal", "bit-clear", "bit-set", "size", "string", "enum", "deferred"]
VAR_KIND_NAMES = ["VAR_INTEGER", "VAR_EQUAL", "VAR_BIT_CLEAR", "VAR_BIT_SET", "VAR_SIZE",
                  "VAR_STRING", "VAR_ENUM", "VAR_DEFERRED"]
FIELD_TYPES = {"int": "int", "int64": "int64_t", "uint64": "uint64_t", "string": "const char *",
               "bytes": "unsigned char *", "vector": "deferred_option_vec *"}


# The published totals, stated in the description file by "total NAME COUNT"
# lines: NAME and the predicate on a row that it counts. Every class and
# attribute word has one, so a new word shows where its count must be given.
def total_predicates():
    t = {}
    for word, value in CLASS_BITS.items():
        t["class:" + word] = lambda r, b=value: r.flags & b
    for word, value in ATTR_BITS.items():
        t["attribute:" + word] = lambda r, b=value: r.attrs & b
    t["integer-kind"] = lambda r: r.kind == 0
    t["cancel-themselves"] = lambda r: r.neg_index == r.index
    t["no-negation"] = lambda r: r.neg_index == -1
    t["driver-and-common"] = lambda r: (r.flags & CLASS_BITS["driver"]) and (r.flags & CLASS_BITS["common"])
    t["driver-and-target"] = lambda r: (r.flags & CLASS_BITS["driver"]) and (r.flags & CLASS_BITS["target"])
    return t


# Totals of the table as a whole.
TABLE_TOTALS = ("rows", "enumerations", "named-fields")

# Rows that the published table names for a property: the property must hold
# for exactly these rows.
EXACT_ROWS = [
    ("disabled", lambda r: r.attrs & ATTR_BITS["disabled"], {"-fkeep-inline-dllexport", "-stdlib="}),
    ("negative-alias", lambda r: r.attrs & ATTR_BITS["negative-alias"], {"-freg-struct-return"}),
    ("no-driver-arg", lambda r: r.attrs & ATTR_BITS["no-driver-arg"],
     {"--write-dependencies", "--write-user-dependencies", "-MD", "-MMD"}),
    ("reject-driver", lambda r: r.attrs & ATTR_BITS["reject-driver"], {"-imultiarch", "-lang-asm", "-quiet", "-version"}),
    ("reserved25", lambda r: r.flags & CLASS_BITS["reserved25"], {"-cpp="}),
    ("a warning message", lambda r: r.warn is not None, {"-fhandle-exceptions"}),
    ("joined and undocumented without language or class", lambda r:
     (r.flags & CLASS_BITS["joined"]) and (r.flags & CLASS_BITS["undocumented"])
     and not (r.flags & LANGUAGE_AND_CLASS_MASK), {"-gno-"}),
    ("no-driver-arg without separate", lambda r: (r.attrs & ATTR_BITS["no-driver-arg"]) and not (r.flags & CLASS_BITS["separate"]),
     set()),
    ("byte-size without hwi", lambda r: (r.attrs & ATTR_BITS["byte-size"]) and not (r.attrs & ATTR_BITS["hwi"]), set()),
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
        if p in ENUM_BITS:
            flags |= ENUM_BITS[p]
        elif p.startswith("set"):
            flags |= int(p[3:]) << ENUM_SET_SHIFT
        else:
            raise ValueError("unknown value flag %r" % p)
    return text, value, flags


def parse(path, problems):
    rows, enums, fields = [], {}, []
    published = {"totals": {}, "first-row": None, "last-row": None}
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
            if head == "total":
                if len(tokens) != 3 or not tokens[2].isdigit():
                    problems.add("line %d: total NAME COUNT expected" % number)
                elif tokens[1] in published["totals"]:
                    problems.add("line %d: total %s given twice" % (number, tokens[1]))
                else:
                    published["totals"][tokens[1]] = (int(tokens[2]), number)
                continue
            if head in ("first-row", "last-row"):
                if len(tokens) != 2:
                    problems.add("line %d: %s TEXT expected" % (number, head))
                else:
                    published[head] = tokens[1]
                continue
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
    return rows, enums, fields, published


def published_total(published, name, problems):
    entry = published["totals"].get(name)
    if entry is None:
        problems.add("no published total for %s: add a line \"total %s COUNT\"" % (name, name))
        return None
    return entry[0]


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


def build(rows, enums, fields, published, problems):
    known = set(TABLE_TOTALS) | set(total_predicates())
    for name, (_, line) in published["totals"].items():
        if name not in known:
            problems.add("line %d: unknown total %s" % (line, name))
    table_size = published_total(published, "rows", problems)
    enum_count = published_total(published, "enumerations", problems)
    named_fields = published_total(published, "named-fields", problems)
    first_text, last_text = published["first-row"], published["last-row"]
    if first_text is None or last_text is None:
        problems.add("the first and last rows are published by first-row and last-row lines")
    # ---- order and indices
    texts = {}
    for r in rows:
        if r.text in texts:
            problems.add("option %s described twice" % r.text, [texts[r.text], r])
        texts[r.text] = r
    rows.sort(key=lambda r: sort_key(r.text))
    for i, r in enumerate(rows):
        r.index = i
    if table_size is not None and len(rows) != table_size:
        problems.add("the table has %d rows, the published total is %d" % (len(rows), table_size))
    if rows and first_text is not None and rows[0].text != first_text:
        problems.add("row 0 is %s, not %s" % (rows[0].text, first_text), rows[:1])
    if rows and last_text is not None and rows[-1].text != last_text:
        problems.add("the last row is %s, not %s" % (rows[-1].text, last_text), rows[-1:])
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
    if enum_count is not None and sorted(enums) != list(range(enum_count)):
        problems.add("enumerations must be numbered 0 to %d, the published count less one"
                     % (enum_count - 1))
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
            has_sets = [v[2] >> ENUM_SET_SHIFT != 0 for v in e["values"]]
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
    for name, pred in total_predicates().items():
        want = published_total(published, name, problems)
        got = [r for r in rows if pred(r)]
        if want is not None and len(got) != want:
            problems.add("total %s: %d rows, the published total is %d" % (name, len(got), want), got)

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
    if named_fields is not None and len(fields) != named_fields:
        problems.add("%d named fields, the published count is %d" % (len(fields), named_fields))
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

    flags = ["// Generated from the flag lists of options/gen-options.py; do not edit.",
             "#pragma once", "", "#include <cstddef>", "#include <cstdint>", "",
             "// Flag bits of option_descriptor::flags.  Bit i of OPTF_LANGUAGE_MASK stands",
             "// for language_names[i].",
             "constexpr size_t num_languages = %d;" % len(LANGUAGES),
             "constexpr uint32_t OPTF_LANGUAGE_MASK = 0x%x;" % LANGUAGE_MASK]
    for word, name, value in CLASS_FLAGS:
        flags.append("constexpr uint32_t %s = 0x%x; // %s" % (name, value, word))
    flags += ["// Every language and class bit: a row with none of them belongs nowhere.",
              "constexpr uint32_t OPTF_LANGUAGE_AND_CLASS_MASK = 0x%x;" % LANGUAGE_AND_CLASS_MASK,
              "", "// Attribute bits of option_descriptor::option_attributes.",
              "constexpr uint16_t OPTA_SEPARATE_NARGS = 0x%x;" % SEPARATE_NARGS]
    for word, name, value in ATTRIBUTE_FLAGS:
        flags.append("constexpr uint16_t %s = 0x%x; // %s" % (name, value, word))
    flags += ["", "// Flags of an enumeration value; the set number stands above them."]
    for word, name, value in ENUM_VALUE_FLAGS:
        flags.append("constexpr uint32_t %s = %d; // %s" % (name, value, word))
    flags += ["constexpr int OPTION_ENUM_SET_SHIFT = %d;" % ENUM_SET_SHIFT, ""]
    cc += ["const char *const language_names[num_languages] = {"]
    cc += ['  "%s",' % lang for lang in LANGUAGES]
    cc += ["};", ""]

    for name, text in (("option-ids.h", ids), ("options-struct.h", st), ("option-table.cc", cc),
                       ("option-flags.h", flags)):
        with open("%s/%s" % (outdir, name), "w", encoding="utf-8") as f:
            f.write("\n".join(text) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("description")
    ap.add_argument("--output-dir", help="where to write the sources (omit to check only)")
    args = ap.parse_args()
    problems = Problems()
    check_flag_layout(problems)
    rows, enums, fields, published = parse(args.description, problems)
    variables, order = build(rows, enums, fields, published, problems)
    if problems.report(args.description):
        return 1
    if args.output_dir:
        write_outputs(args.output_dir, rows, enums, fields, variables, order)
    return 0


if __name__ == "__main__":
    sys.exit(main())
