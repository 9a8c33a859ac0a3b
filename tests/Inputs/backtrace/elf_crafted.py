"""Crafted 64-bit ELF files for the module loader's rejection rules.

usage: elf_crafted.py WORKDIR
       elf_crafted.py --spread PROGRAM GAP OUTPUT
Writes one file per case into WORKDIR, named after the case.  With
--spread, writes OUTPUT: an ELF file holding only PROGRAM's debug sections,
each GAP bytes after the previous one (a sparse file).  Every file is
a small relocatable-looking image: a null section, .text, .symtab, .strtab
and .shstrtab, with function symbols alpha (0x1000, 16 bytes) and beta
(0x1010, 32 bytes); each case then breaks one thing.
"""
import os
import struct
import sys


def build(order="<", names_extra=b"", sym_name_offset=None, symtab_link=None, name_offset=None,
          shstrndx=None, count_in_first=False, index_in_first=False, strtab_tail_nul=True,
          compressed_text=None):
    shstrtab = b"\0.text\0.symtab\0.strtab\0.shstrtab\0" + names_extra
    strtab = b"\0alpha\0beta\0"
    if not strtab_tail_nul:
        strtab = strtab[:-1] + b"a"
    syms = bytes(24)
    for name, value, size in ((1, 0x1000, 16), (7, 0x1010, 32)):
        if sym_name_offset is not None and name == 7:
            name = sym_name_offset
        syms += struct.pack(order + "IBBHQQ", name, 0x12, 0, 1, value, size)
    text = bytes(48)
    body = text + syms + strtab + shstrtab
    text_off = 64
    syms_off = text_off + len(text)
    strtab_off = syms_off + len(syms)
    shstr_off = strtab_off + len(strtab)
    shoff = (64 + len(body) + 7) & ~7
    sections = [
        (0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        (1, 1, 6, 0x1000, text_off, len(text), 0, 0, 16, 0),
        (7, 2, 0, 0, syms_off, len(syms), 3 if symtab_link is None else symtab_link, 1, 8, 24),
        (15, 3, 0, 0, strtab_off, len(strtab), 0, 0, 1, 0),
        (23, 3, 0, 0, shstr_off, len(shstrtab), 0, 0, 1, 0),
    ]
    if name_offset is not None:
        s = list(sections[1])
        s[0] = name_offset
        sections[1] = tuple(s)
    shnum, index = len(sections), 4 if shstrndx is None else shstrndx
    if count_in_first or index_in_first:
        first = list(sections[0])
        if count_in_first:
            first[5] = shnum
            shnum = 0
        if index_in_first:
            first[6] = index
            index = 0xFFFF
        sections[0] = tuple(first)
    ident = b"\x7fELF" + bytes([2, 1 if order == "<" else 2, 1, 0]) + bytes(8)
    header = ident + struct.pack(order + "HHIQQQIHHHHHH", 2, 183, 1, 0x1000, 0, shoff, 0, 64, 56,
                                 0, 64, shnum, index)
    image = bytearray(header + body)
    image += bytes(shoff - len(image))
    for s in sections:
        image += struct.pack(order + "IIQQQQIIQQ", *s)
    return image


def spread(program, gap, output):
    import subprocess
    import tempfile
    names = [".debug_info", ".debug_line", ".debug_abbrev", ".debug_ranges", ".debug_str",
             ".debug_addr", ".debug_str_offsets", ".debug_line_str", ".debug_rnglists"]
    contents = []
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            path = os.path.join(tmp, name)
            r = subprocess.run(["objcopy", "--dump-section", name + "=" + path, program,
                                os.path.join(tmp, "scratch")], capture_output=True)
            if r.returncode == 0 and os.path.exists(path):
                with open(path, "rb") as f:
                    contents.append((name, f.read()))
    shstrtab = b"\0" + b"".join(n.encode() + b"\0" for n, _ in contents) + b".shstrtab\0"
    offsets, position = [], 64
    for _, data in contents:
        offsets.append(position)
        position += len(data) + gap
    shstr_off = position
    shoff = (shstr_off + len(shstrtab) + 7) & ~7
    headers = [bytes(64)]
    name_offset = 1
    for (name, data), offset in zip(contents, offsets):
        headers.append(struct.pack("<IIQQQQIIQQ", name_offset, 1, 0, 0, offset, len(data), 0, 0,
                                   1, 0))
        name_offset += len(name) + 1
    headers.append(struct.pack("<IIQQQQIIQQ", name_offset, 3, 0, 0, shstr_off, len(shstrtab),
                               0, 0, 1, 0))
    ident = b"\x7fELF" + bytes([2, 1, 1, 0]) + bytes(8)
    header = ident + struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, 0, shoff, 0, 64, 56, 0, 64,
                                 len(headers), len(headers) - 1)
    with open(output, "wb") as f:
        f.write(header)
        for (_, data), offset in zip(contents, offsets):
            f.seek(offset)
            f.write(data)
        f.seek(shstr_off)
        f.write(shstrtab)
        f.seek(shoff)
        f.write(b"".join(headers))


def main():
    if sys.argv[1] == "--spread":
        spread(sys.argv[2], int(sys.argv[3], 0), sys.argv[4])
        return
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    good = build()
    cases = {
        "good": good,
        "good-big-endian": build(order=">"),
        "count-in-first-header": build(count_in_first=True),
        "index-in-first-header": build(index_in_first=True),
        "bad-magic": b"\x7fELG" + good[4:],
        "bad-version": good[:6] + b"\x02" + good[7:],
        "bad-class": good[:4] + b"\x01" + good[5:],
        "bad-encoding": good[:5] + b"\x03" + good[6:],
        "name-offset-out-of-range": build(name_offset=len(b"\0.text\0.symtab\0.strtab\0.shstrtab\0")),
        "name-index-out-of-range": build(shstrndx=5),
        "name-index-zero": build(shstrndx=0),
        "strtab-link-out-of-range": build(symtab_link=5),
        "symbol-name-out-of-range": build(sym_name_offset=12),
        "strtab-without-nul": build(strtab_tail_nul=False),
        "truncated-header": good[:40],
        "truncated-section-headers": good[:len(good) - 100],
        "no-sections": good[:40] + bytes(8) + good[48:60] + bytes(4) + good[64:],
    }
    for name, data in cases.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(bytes(data))


main()
