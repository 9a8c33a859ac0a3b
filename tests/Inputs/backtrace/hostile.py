"""Hostile variations of a built program for the module loader.

usage: hostile.py altlink PROGRAM NAME OUTPUT
       hostile.py claim FILE SECTION KIND SIZE [INPUT-BYTES]
altlink writes OUTPUT, the contents of a .gnu_debugaltlink section naming
NAME with PROGRAM's build id.
claim rewrites FILE's section SECTION (added beforehand, e.g. by objcopy) in
place into a compressed section whose header claims SIZE decoded bytes:
KIND zlib or zstd (SHF_COMPRESSED), or old (the "ZLIB" header of .zdebug
sections).  The section's bytes move to the end of the file; with
INPUT-BYTES the section is that long, the rest beyond the stream a hole of
the sparse file, so that a claim that big inputs could back costs no disk.
"""
import struct
import sys
import zlib

SHF_COMPRESSED = 0x800


def sections(data):
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, shstrndx = struct.unpack_from("<HH", data, 0x3c)
    headers = []
    for i in range(shnum):
        at = shoff + 64 * i
        name, kind, flags, addr, offset, size = struct.unpack_from("<IIQQQQ", data, at)
        headers.append((at, name, flags, offset, size))
    names_offset, names_size = headers[shstrndx][3], headers[shstrndx][4]
    names = data[names_offset:names_offset + names_size]
    result = {}
    for at, name, flags, offset, size in headers:
        text = names[name:names.index(b"\0", name)].decode()
        result[text] = (at, flags, offset, size)
    return result


def altlink(program, name, output):
    data = open(program, "rb").read()
    _, _, offset, size = sections(data)[".note.gnu.build-id"]
    namesz, descsz, kind = struct.unpack_from("<III", data, offset)
    desc = data[offset + 12 + ((namesz + 3) & ~3):][:descsz]
    open(output, "wb").write(name.encode() + b"\0" + desc)


def claim(path, section, kind, size, input_bytes):
    data = bytearray(open(path, "rb").read())
    at, flags, _, _ = sections(bytes(data))[section]
    if kind == "zlib":
        body = struct.pack("<IIQQ", 1, 0, size, 1) + zlib.compress(b"claimed" * 8)
    elif kind == "zstd":
        # A single-segment frame stating SIZE, then one last run-length block
        # of one byte.
        body = (struct.pack("<IIQQ", 2, 0, size, 1) + struct.pack("<IB", 0xFD2FB528, 0xE0) +
                struct.pack("<Q", size) + bytes([0x0B, 0, 0]) + b"x")
    else:
        body = b"ZLIB" + struct.pack(">Q", size) + zlib.compress(b"claimed" * 8)
    offset = (len(data) + 7) & ~7
    data += bytes(offset - len(data)) + body
    length = max(len(body), input_bytes)
    if kind != "old":
        flags |= SHF_COMPRESSED
    struct.pack_into("<Q", data, at + 8, flags)
    struct.pack_into("<QQ", data, at + 24, offset, length)
    with open(path, "wb") as f:
        f.write(data)
        f.truncate(offset + length)


def main():
    if sys.argv[1] == "altlink":
        altlink(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        claim(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5], 0),
              int(sys.argv[6], 0) if len(sys.argv) > 6 else 0)


if __name__ == "__main__":
    main()
