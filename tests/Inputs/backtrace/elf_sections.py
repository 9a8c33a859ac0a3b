"""Reads the sections of a 64-bit little-endian ELF file and checks
decompress-section against them.

usage:
  elf_sections.py compressed PROG PLAIN WORKDIR
      decodes every SHF_COMPRESSED section of PROG and compares it with the
      same section of PLAIN (the program with its sections uncompressed)
  elf_sections.py xz SECTION_FILE ORIGINAL WORKDIR
      decodes the xz stream in SECTION_FILE and compares it with ORIGINAL
Prints one line per section and exits 1 on any difference.
"""
import os
import struct
import subprocess
import sys

from zstd_frame import frame_sizes

SHF_COMPRESSED = 0x800


def sections(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit(f"{path}: not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3a)
    headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
               for i in range(shnum)]
    strtab = headers[shstrndx]
    names = data[strtab[4]:strtab[4] + strtab[5]]
    result = {}
    for h in headers:
        name = names[h[0]:names.index(b"\0", h[0])].decode()
        body = b"" if h[1] == 8 else data[h[4]:h[4] + h[5]]
        result[name] = (h[2], body)
    return result


def decode(fmt, payload, size, work):
    path = os.path.join(work, "payload.bin")
    with open(path, "wb") as f:
        f.write(payload)
    return subprocess.run(["decompress-section", fmt, path, str(size)], capture_output=True)


def main():
    mode, first, second, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    bad = 0
    if mode == "compressed":
        prog, plain = sections(first), sections(second)
        for name in sorted(prog):
            flags, body = prog[name]
            if not flags & SHF_COMPRESSED:
                continue
            ch_type, _, ch_size, _ = struct.unpack_from("<IIQQ", body, 0)
            fmt = {1: "zlib", 2: "zstd"}[ch_type]
            r = decode(fmt, body[24:], ch_size, work)
            same = r.returncode == 0 and r.stdout == plain[name][1]
            bad += not same
            frame = ", " + frame_sizes(body[24:]) if fmt == "zstd" else ""
            print(f"{name}: {fmt} {'same' if same else 'DIFFERENT'}{frame}")
    else:
        with open(first, "rb") as f:
            stream = f.read()
        with open(second, "rb") as f:
            original = f.read()
        r = decode("xz", stream, len(original), work)
        same = r.returncode == 0 and r.stdout == original
        bad += not same
        print(f"xz: {'same' if same else 'DIFFERENT'} {r.stderr.decode().strip()}")
    sys.exit(1 if bad else 0)


main()
