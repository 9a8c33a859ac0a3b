"""Crafted inputs for the decoders' rejection rules, run through
decompress-section.

usage: crafted.py zlib|zstd|xz WORKDIR
Prints one line per case: its name, the exit status and, on success, the
decoded bytes when short (else their count); on failure the reason the tool
gives after its last colon.  Cases given a reference decoder (zlib, the zstd
tool, Python's lzma) print an extra line when it disagrees.
"""
import lzma
import os
import struct
import subprocess
import sys
import zlib

fmt, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)


def run(name, data, size, reference=None):
    """REFERENCE, when given, decodes DATA with an independent decoder and
    returns the bytes, or None when that decoder refuses it: the two must
    agree on success and on the bytes."""
    path = os.path.join(work, name + ".bin")
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run(["decompress-section", fmt, path, str(size)], capture_output=True)
    if reference is not None:
        expected = reference(data)
        ours = r.stdout if r.returncode == 0 else None
        if expected != ours:
            print(f"{name}: the reference decoder gives {expected!r}, not {ours!r}")
    if r.returncode == 0:
        shown = r.stdout.decode() if len(r.stdout) <= 20 else f"{len(r.stdout)} bytes"
        print(f"{name}: {r.returncode} {shown}")
    else:
        print(f"{name}: {r.returncode} {r.stderr.decode().strip().rsplit(': ', 1)[-1]}")


class BitWriter:
    """DEFLATE bit order: fields least significant bit first, Huffman codes
    most significant bit first."""

    def __init__(self):
        self.bits = []

    def field(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count)]

    def code(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]

    def bytes(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            out.append(sum(b << k for k, b in enumerate(self.bits[i:i + 8])))
        return bytes(out)


def canonical_codes(lengths):
    """The canonical Huffman code of each length (0: no code), as in the
    DEFLATE format's own description of it."""
    counts = [0] * 16
    for n in lengths:
        counts[n] += 1
    counts[0] = 0
    code, first = 0, [0] * 16
    for n in range(1, 16):
        code = (code + counts[n - 1]) << 1
        first[n] = code
    codes = []
    for n in lengths:
        codes.append(first[n] if n else None)
        if n:
            first[n] += 1
    return codes


def dynamic_block(tokens, nlit, ndist, clen_lengths, lengths, symbols):
    """One final dynamic block.  TOKENS are (code-length symbol, extra value)
    pairs that give the NLIT + NDIST code lengths, under the code-length code
    CLEN_LENGTHS (19 lengths, by symbol); SYMBOLS are literal/length symbols
    coded with LENGTHS (nlit of them), end of block added."""
    w = BitWriter()
    w.field(1, 1)
    w.field(2, 2)
    w.field(nlit - 257, 5)
    w.field(ndist - 1, 5)
    w.field(19 - 4, 4)
    for sym in (16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15):
        w.field(clen_lengths[sym], 3)
    clen_codes = canonical_codes(clen_lengths)
    extra_bits = {16: 2, 17: 3, 18: 7}
    for sym, extra in tokens:
        w.code(clen_codes[sym], clen_lengths[sym])
        if sym in extra_bits:
            w.field(extra, extra_bits[sym])
    codes = canonical_codes(lengths)
    for sym in list(symbols) + [256]:
        w.code(codes[sym], lengths[sym])
    return w.bytes()


def inflate_reference(data):
    try:
        return zlib.decompress(data)
    except zlib.error:
        return None


def zlib_wrap(deflate, data, header=b"\x78\x01"):
    return header + deflate + struct.pack(">I", zlib.adler32(data))


def fixed_block(symbols):
    """One final fixed-Huffman block; symbols are ints (literals, 256) or
    (length code, extra, extra bits, distance code, extra, extra bits)."""
    w = BitWriter()
    w.field(1, 1)
    w.field(1, 2)

    def lit(sym):
        if sym < 144:
            w.code(0x30 + sym, 8)
        elif sym < 256:
            w.code(0x190 + sym - 144, 9)
        elif sym < 280:
            w.code(sym - 256, 7)
        else:
            w.code(0xc0 + sym - 280, 8)

    for s in symbols:
        if isinstance(s, int):
            lit(s)
        else:
            lcode, lextra, lbits, dcode, dextra, dbits = s
            lit(lcode)
            w.field(lextra, lbits)
            w.code(dcode, 5)
            w.field(dextra, dbits)
    lit(256)
    return w.bytes()


def zlib_cases():
    fifteen = bytes.fromhex("7801 05c1 8100 0000 0000 9056 ff13 0000 042d 8705 b0")
    run("fifteen-letters-near-end", fifteen, 15)
    run("four-bytes-adler-of-nothing", b"\0\0\0\1", 0)
    run("four-bytes-other", b"\0\0\0\2", 0)
    run("three-bytes", b"\0\0\1", 0)
    good = zlib.compress(b"hello, hello, hello", 9)
    run("valid", good, 19)
    run("method-7", bytes([0x77, (31 - (0x7700 % 31)) % 31]) + good[2:], 19)
    run("window-field-8", bytes([0x88, (31 - (0x8800 % 31)) % 31]) + good[2:], 19)
    run("header-check-not-multiple-of-31", b"\x78\x9d" + good[2:], 19)
    assert (0x78bb % 31) == 0 and 0xbb & 0x20
    run("preset-dictionary", b"\x78\xbb" + good[2:], 19)
    w = BitWriter()
    w.field(1, 1)
    w.field(3, 2)
    run("block-type-3", zlib_wrap(w.bytes() + b"\0", b""), 0)
    run("stored", zlib_wrap(b"\x01\x05\x00\xfa\xffhello", b"hello"), 5)
    run("stored-length-complement-wrong", zlib_wrap(b"\x01\x05\x00\xfb\xffhello", b"hello"), 5)
    run("stored-longer-than-output", zlib_wrap(b"\x01\x05\x00\xfa\xffhello", b"hello"), 4)
    run("stored-longer-than-input", b"\x78\x01\x01\xff\x00\x00\xffhello" + b"\0\0\0\0", 255)
    # A distance of 25000 within the first block makes the encoder declare all
    # 30 distance codes; the same header claiming 31 must fail.
    noise = bytes((i * 2654435761 >> 13) & 0xff for i in range(12000))
    data = noise + bytes(13000) + noise[:2000]
    deflated = zlib.compress(data, 9)
    assert (deflated[2] >> 1) & 3 == 2 and deflated[3] & 0x1f == 29
    run("30-distance-codes", deflated, len(data))
    patched = bytearray(deflated)
    patched[3] = (patched[3] & 0xe0) | 30
    run("31-distance-codes", bytes(patched), len(data))
    patched = bytearray(deflated)
    patched[2] = (patched[2] & 0x07) | (30 << 3)
    run("287-literal-length-codes", bytes(patched), len(data))
    run("fixed-literals", zlib_wrap(fixed_block(list(b"abc")), b"abc"), 3)
    # Length 3 at distance 1 repeats the last byte; with nothing produced it fails.
    run("fixed-distance-1", zlib_wrap(fixed_block([97, (257, 0, 0, 0, 0, 0)]), b"aaaa"), 4)
    run("first-distance-zero", zlib_wrap(fixed_block([(257, 0, 0, 0, 0, 0)]), b"aaa"), 3)
    run("distance-beyond-output", zlib_wrap(fixed_block([97, (257, 0, 0, 1, 0, 0)]), b"aaaa"), 4)
    run("literal-length-symbol-286", zlib_wrap(fixed_block([97, 286]), b"a"), 1)
    run("distance-symbol-30", zlib_wrap(fixed_block([97, (257, 0, 0, 30, 0, 0)]), b"aaaa"), 4)
    # Dynamic headers: code 16 at the first position; no code for end of block.
    w = BitWriter()
    w.field(1, 1)
    w.field(2, 2)
    w.field(0, 5)
    w.field(0, 5)
    w.field(0, 4)                       # lengths for 16, 17, 18, 0
    for length in (1, 0, 0, 1):
        w.field(length, 3)
    w.code(1, 1)                        # symbol 16 first
    w.field(0, 2)
    run("repeat-at-first-length", zlib_wrap(w.bytes() + b"\0\0", b""), 0)
    w = BitWriter()
    w.field(1, 1)
    w.field(2, 2)
    w.field(0, 5)
    w.field(0, 5)
    w.field(1, 4)                       # lengths for 16, 17, 18, 0, 8
    for length in (0, 0, 2, 2, 1):
        w.field(length, 3)
    for _ in range(256):
        w.code(0, 1)                    # literals 0-255: length 8
    w.code(2, 2)                        # end of block: length 0
    w.code(2, 2)                        # the distance code: length 0
    run("end-of-block-without-code", zlib_wrap(w.bytes() + b"\0\0", b""), 0)
    # Code-length repeats: 97 zeros, 'a', 158 zeros, end of block, then the 3
    # distance lengths as zeros by one repeat of 3, or of 4, one past the
    # declared count.
    clen = [0] * 19
    for sym in (0, 1, 17, 18):
        clen[sym] = 2
    lengths = [0] * 257
    lengths[97] = lengths[256] = 1
    head = [(18, 86), (1, 0), (18, 127), (18, 9), (1, 0)]
    for name, extra in (("repeat-to-declared-count", 0), ("repeat-one-past-declared-count", 1)):
        block = dynamic_block(head + [(17, extra)], 257, 3, clen, lengths, b"aaaaa")
        run(name, zlib_wrap(block, b"aaaaa"), 5, reference=inflate_reference)
    # Secondary tables fill 512 entries: after two pairs of 9-bit codes, one
    # prefix each for a 9-bit code and the longest codes behind it of 10 to
    # 15 bits (4 to 128 entries), one full of 15-bit codes and one with a
    # single 15-bit code (the code stays incomplete).  A third pair of 9-bit
    # codes needs a table at entry 512, beyond the room.  zlib takes no
    # incomplete literal/length code: the decoded bytes are what the canonical
    # code gives.
    for name, pairs in (("secondary-tables-fill-512", 2), ("secondary-table-at-512", 3)):
        counts = {9: 2 * pairs + 1, 10: 5, 11: 9, 12: 17, 13: 33, 14: 65, 15: 131}
        lengths = [n for n in sorted(counts) for _ in range(counts[n])]
        clen = [0] * 19
        for sym in (0, 9, 10, 11, 12, 13, 14, 15):
            clen[sym] = 3
        text = b"table room"
        block = dynamic_block([(n, 0) for n in lengths + [0]], len(lengths), 1, clen,
                              lengths, text)
        stream = zlib_wrap(block, text)
        assert inflate_reference(stream) is None
        run(name, stream, len(text))
    # Two streams: the second header follows the byte in which the first
    # stream's final block ends, and one Adler-32 at the end covers both.
    def raw(data):
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush()
    first, second = b"first stream, ", b"second stream"
    run("two-streams-one-check",
        b"\x78\x01" + raw(first) + b"\x78\x01" + raw(second) +
        struct.pack(">I", zlib.adler32(first + second)), len(first + second))
    # Streams each with their own check: the bytes after the first final block
    # are its Adler-32, not a header.
    run("two-streams-two-checks", zlib.compress(first) + zlib.compress(second),
        len(first + second))
    good = zlib.compress(b"some text, some more text", 6)
    run("adler-mismatch", good[:-1] + bytes([good[-1] ^ 1]), 25)
    run("output-one-byte-larger", good, 26)
    run("output-one-byte-smaller", good, 24)
    big = zlib.compress(data, 6)
    for name, cut in (("header", 2), ("first-bytes", 10), ("half", len(big) // 2),
                      ("before-check", len(big) - 5), ("last-byte", len(big) - 1)):
        run(f"truncated-{name}", big[:cut], len(data))


def zstd_frame(blocks, size, descriptor=0x20, size_bytes=None, trailer=b""):
    if size_bytes is None:
        size_bytes = bytes([size])
    return b"\x28\xb5\x2f\xfd" + bytes([descriptor]) + size_bytes + b"".join(blocks) + trailer


def zstd_block(kind, body, last=True, size=None):
    size = len(body) if size is None else size
    return struct.pack("<I", (size << 3) | (kind << 1) | int(last))[:3] + body


def fse_counts(counts, log):
    """An FSE table description of COUNTS (symbols 0 up, no zero runs)."""
    fields = [(log - 5, 4)]
    remaining, threshold, nbits = (1 << log) + 1, 1 << log, log + 1
    for c in counts:
        v = c + 1
        top = 2 * threshold - 1 - remaining
        if v < top:
            fields.append((v, nbits - 1))
        elif v < threshold:
            fields.append((v, nbits))
        else:
            fields.append((v + top, nbits))
        remaining -= c
        while remaining < threshold:
            nbits -= 1
            threshold >>= 1
    assert remaining == 1
    value = width = 0
    for v, n in fields:
        value |= v << width
        width += n
    return value.to_bytes((width + 7) // 8, "little")


def fse_states(counts, log):
    """Each state's (symbol, bits, base), spread as the format describes."""
    size = 1 << log
    symbols, pos = [0] * size, 0
    for s, c in enumerate(counts):
        for _ in range(c):
            symbols[pos] = s
            pos = (pos + (size >> 1) + (size >> 3) + 3) & (size - 1)
    assert pos == 0
    following = list(counts)
    states = []
    for s in symbols:
        state = following[s]
        following[s] += 1
        bits = log - (state.bit_length() - 1)
        states.append((s, bits, (state << bits) - size))
    return states


def fse_path(states, wanted):
    """States giving the symbols WANTED in turn, each reached from the one
    before by its base plus its bits."""
    paths = {u: [u] for u, (s, _, _) in enumerate(states) if s == wanted[0]}
    for symbol in wanted[1:]:
        step = {}
        for u, path in paths.items():
            _, bits, base = states[u]
            for v in range(base, base + (1 << bits)):
                if states[v][0] == symbol and v not in step:
                    step[v] = path + [v]
        paths = step
    return next(iter(paths.values()))


def zstd_reference(data):
    r = subprocess.run(["zstd", "-d", "-c", "-q"], input=data, capture_output=True)
    return r.stdout if r.returncode == 0 else None


def windowed(size):
    """Frame header fields for a 1 KiB window and a 4-byte content size: the
    zstd tool takes no compressed block as large as the window, which in a
    single-segment frame is the content size."""
    return {"descriptor": 0x80, "size_bytes": b"\x00" + struct.pack("<I", size)}


def zstd_cases():
    # Literals "abc", one sequence with all three decoders in run-length mode:
    # literal length 3, offset code 2 with extra bits 2 (offset 3), match length 3.
    def sequence_block(extra_bits_byte, literal_type=0):
        literals = bytes([(3 << 3) | literal_type]) + b"abc"
        return zstd_block(2, literals + b"\x01\x54\x03\x02\x00" + bytes([extra_bits_byte]))

    run("run-length-modes", zstd_frame([sequence_block(0x06)], 6), 6)
    run("offset-before-start", zstd_frame([sequence_block(0x07)], 6), 6)
    # Literal-length code 35, the largest, takes 16 extra bits over 65536:
    # 65536 run-length literals, then the match of 3 at offset 3.  Code 36
    # does not exist.
    literals = struct.pack("<I", (65536 << 4) | (3 << 2) | 1)[:3] + b"x"
    for code in (35, 36):
        stream = ((1 << 18) | (2 << 16)).to_bytes(3, "little")
        block = zstd_block(2, literals + bytes([1, 0x54, code, 2, 0]) + stream)
        run(f"literal-length-code-{code}",
            zstd_frame([block], 0, descriptor=0xa0, size_bytes=struct.pack("<I", 65539)),
            65539, reference=zstd_reference)
    # One stream of 3 literals in 1 byte, with no earlier Huffman table.
    run("treeless-literals-first", zstd_frame([zstd_block(2, b"\x33\x40\x00\x80\x00")], 3), 3)
    run("zero-sequences", zstd_frame([zstd_block(2, b"\x28hello\x00")], 5), 5)
    run("repeat-mode-without-table",
        zstd_frame([zstd_block(2, b"\x18abc\x01\xfc\x01")], 6), 6)
    run("raw-and-run-length-blocks",
        zstd_frame([zstd_block(0, b"ab", last=False), zstd_block(1, b"z", size=3)], 5), 5)
    # Without the single-segment flag a window descriptor byte comes first;
    # the frame is taken when it also states its content size (here a 1 KiB
    # window and 2 bytes of size), which the window need not cover.
    run("window-no-content-size",
        b"\x28\xb5\x2f\xfd\x00\x00" + zstd_block(0, b"hello"), 5)
    run("window-and-content-size",
        zstd_frame([zstd_block(1, b"w", size=3000)], 3000, descriptor=0x40,
                   size_bytes=b"\x00" + struct.pack("<H", 3000 - 256)), 3000)
    run("window-and-content-size-differs",
        zstd_frame([zstd_block(1, b"w", size=3000)], 3000, descriptor=0x40,
                   size_bytes=b"\x00" + struct.pack("<H", 3001 - 256)), 3000)
    run("window-descriptor-missing", b"\x28\xb5\x2f\xfd\x80", 5)
    run("reserved-bit", zstd_frame([zstd_block(0, b"hello")], 5, descriptor=0x28), 5)
    run("dictionary-id", zstd_frame([zstd_block(0, b"hello")], 5, descriptor=0x21,
                                    size_bytes=b"\x07\x05"), 5)
    run("content-size-differs", zstd_frame([zstd_block(0, b"hello")], 5), 6)
    run("two-byte-content-size", zstd_frame([zstd_block(1, b"x", size=300)], 300,
                                            descriptor=0x60, size_bytes=b"\x2c\x00"), 300)
    run("checksum-skipped", zstd_frame([zstd_block(0, b"hello")], 5, descriptor=0x24,
                                       trailer=b"\xde\xad\xbe\xef"), 5)
    run("checksum-truncated", zstd_frame([zstd_block(0, b"hello")], 5, descriptor=0x24,
                                         trailer=b"\xde\xad"), 5)
    run("block-type-3", zstd_frame([zstd_block(3, b"hello")], 5), 5)
    run("raw-block-beyond-output", zstd_frame([zstd_block(0, b"hello!")], 5), 5)
    run("raw-block-beyond-input", zstd_frame([zstd_block(0, b"hel", size=5)], 5), 5)
    run("no-last-block", zstd_frame([zstd_block(0, b"hello", last=False)], 5), 5)
    run("trailing-byte", zstd_frame([zstd_block(0, b"hello")], 5, trailer=b"\0"), 5)
    run("bad-magic", b"\x28\xb5\x2f\xfe\x20\x05" + zstd_block(0, b"hello"), 5)
    src = os.path.join(work, "text.bin")
    text = b"".join(b"line %d of some text with repeats\n" % (i % 97) for i in range(5000))
    with open(src, "wb") as f:
        f.write(text)
    subprocess.run(["zstd", "-q", "-f", "-19", src, "-o", src + ".zst"], check=True)
    with open(src + ".zst", "rb") as f:
        real = f.read()
    run("real-frame", real, len(text))
    for name, cut in (("magic", 3), ("header", 8), ("first-block", 20),
                      ("half", len(real) // 2), ("last-byte", len(real) - 1)):
        run(f"truncated-{name}", real[:cut], len(text))

    # Huffman-coded literals with weights given directly (4 bits each, for
    # symbols 0 up; the last symbol's weight is implied), one stream, and a
    # block of 0 sequences.  Weight 1 for 'a' leaves 'b' weight 1: one bit
    # each, so the stream byte 0x05 reads 'a', 'b' and 0x06 'b', 'a'.
    def huffman_block(weights, stream, size, last=True):
        if weights is None:
            kind, desc = 3, b""
        else:
            kind = 2
            desc = bytes([127 + len(weights)]) + bytes(
                (weights[i] << 4) | (weights[i + 1] if i + 1 < len(weights) else 0)
                for i in range(0, len(weights), 2))
        body = desc + stream
        header = struct.pack("<I", kind | (size << 4) | (len(body) << 14))[:3]
        return zstd_block(2, header + body + b"\0", last=last)

    a_and_b = [0] * 97 + [1]
    run("huffman-direct-weights", zstd_frame([huffman_block(a_and_b, b"\x05", 2)], 2), 2)
    # 255 weights in FSE form, the most a list may hold ('a' to 'c' weight 1,
    # the implied last one too), from two symbols of half the states each,
    # every state reading one bit; one more bit makes 256 weights.
    weights = [int(97 <= i <= 99) for i in range(255)]
    states = fse_states([16, 16], 5)
    path1, path2 = fse_path(states, weights[0::2]), fse_path(states, weights[1::2])
    reads = [(path1[0], 5), (path2[0], 5)]
    for k in range(len(path2)):
        reads.append((path1[k + 1] - states[path1[k]][2], 1))
        if k + 1 < len(path2):
            reads.append((path2[k + 1] - states[path2[k]][2], 1))
    for name, extra in (("huffman-fse-255-weights", []), ("huffman-fse-256-weights", [(0, 1)])):
        value = width = 0
        for v, n in reads + extra:
            value, width = value << n | v, width + n
        fse = fse_counts([16, 16], 5) + (1 << width | value).to_bytes(width // 8 + 1, "little")
        body = bytes([len(fse)]) + fse + b"\x11"  # 2-bit codes 00 and 01: 'a', 'b'
        header = struct.pack("<I", 2 | (2 << 4) | (len(body) << 14))[:3]
        run(name, zstd_frame([zstd_block(2, header + body + b"\0")], 2, **windowed(2)), 2,
            reference=zstd_reference)
    # Weights given directly one byte short of their count, the literals
    # section ending at the input's end: no byte past it is read.
    desc = bytes([127 + len(a_and_b)]) + bytes(
        a_and_b[i] << 4 | a_and_b[i + 1] for i in range(0, len(a_and_b), 2))[:-1]
    header = struct.pack("<I", 2 | (2 << 4) | (len(desc) << 14))[:3]
    run("huffman-weights-past-input",
        zstd_frame([zstd_block(2, header + desc)], 2, **windowed(2)), 2,
        reference=zstd_reference)
    # Three compressed literals cannot fit where two bytes are left.
    run("compressed-literals-beyond-output",
        zstd_frame([huffman_block(a_and_b, b"\x05", 3)], 2, **windowed(2)), 2,
        reference=zstd_reference)
    run("treeless-reuses-earlier-table",
        zstd_frame([huffman_block(a_and_b, b"\x05", 2, last=False),
                    huffman_block(None, b"\x06", 2)], 4), 4)
    # Weight 2 alone implies another weight 2: no symbol of weight 1.
    run("huffman-no-weight-1", zstd_frame([huffman_block([0] * 97 + [2], b"\x05", 2)], 2), 2)
    # Weights 2, 2, 1 sum to 5: the 3 left to 8 is no power of two (read as
    # one more weight 2, the stream would give two '`').
    run("huffman-rest-not-power-of-two",
        zstd_frame([huffman_block([0] * 96 + [2, 2, 1], b"\x2a", 2)], 2), 2)

    # An offset table described in FSE form, every state for code 2: accuracy
    # 8 fits the offsets' table, 9 is above their maximum.
    def fse_description(symbol, log):
        fields = [(log - 5, 4)]
        size = 1 << log
        remaining = size + 1

        def count(raw):
            low = 2 * size - 1 - remaining
            if raw < low:
                fields.append((raw, log))
            elif raw < size:
                fields.append((raw, log + 1))
            else:
                fields.append((raw + low, log + 1))

        count(1)                      # symbol 0: count 0
        fields.append((symbol - 1, 2))  # then symbol - 1 more zero counts
        count(size + 1)
        value = width = 0
        for v, n in fields:
            value |= v << width
            width += n
        return value.to_bytes((width + 7) // 8, "little")

    for log in (8, 9):
        # Literals "abc"; one sequence with literal and match length 3 by run
        # length and offset code 2 with extra bits 2 (offset 3).  The stream
        # holds the initial offset state (LOG bits of 0) and the extra bits.
        stream = ((1 << (log + 2)) | 2).to_bytes(2, "little")
        body = (b"\x18abc" + b"\x01\x64\x03" + fse_description(2, log) + b"\x00" + stream)
        run(f"offset-table-accuracy-{log}", zstd_frame([zstd_block(2, body)], 6), 6)


def crc(data):
    return struct.pack("<I", zlib.crc32(data))


def read_varint(data, pos):
    value = shift = 0
    while True:
        b = data[pos]
        pos += 1
        value |= (b & 0x7f) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def varint(value):
    out = bytearray()
    while True:
        out.append((value & 0x7f) | (0x80 if value > 0x7f else 0))
        value >>= 7
        if not value:
            return bytes(out)


def xz_parts(stream):
    """Stream header, block header, block rest, index, footer."""
    hsize = (stream[12] + 1) * 4
    backward, = struct.unpack_from("<I", stream, len(stream) - 8)
    index_start = len(stream) - 12 - (backward + 1) * 4
    return (stream[:12], stream[12:12 + hsize], stream[12 + hsize:index_start],
            stream[index_start:-12], stream[-12:])


def reseal_block_header(body):
    return body + crc(body)


def reseal_index(records):
    body = b"\0" + varint(len(records)) + b"".join(varint(u) + varint(c) for u, c in records)
    body += b"\0" * (-len(body) % 4)
    return body + crc(body)


class LzmaWriter:
    """Range encoder for LZMA chunks of literals and short repeats (one byte
    from distance rep0 + 1), with lc 3, lp 0, pb 2 and the state reset at
    the chunk's start.  POSITION is the output position of its first byte."""

    def __init__(self, position, previous=0):
        self.low, self.range, self.cache, self.cache_size = 0, 0xffffffff, 0, 1
        self.out = bytearray()
        self.probs = {}
        self.state, self.position, self.previous = 0, position, previous
        self.size = 0

    def shift_low(self):
        if self.low < 0xff000000 or self.low >= 1 << 32:
            carry, byte = self.low >> 32, self.cache
            while True:
                self.out.append((byte + carry) & 0xff)
                byte = 0xff
                self.cache_size -= 1
                if self.cache_size == 0:
                    break
            self.cache = (self.low >> 24) & 0xff
        self.cache_size += 1
        self.low = (self.low & 0x00ffffff) << 8

    def bit(self, context, bit):
        p = self.probs.get(context, 1024)
        bound = (self.range >> 11) * p
        if bit:
            self.low += bound
            self.range -= bound
            self.probs[context] = p - (p >> 5)
        else:
            self.range = bound
            self.probs[context] = p + ((2048 - p) >> 5)
        while self.range < 1 << 24:
            self.range = (self.range << 8) & 0xffffffff
            self.shift_low()

    def literal(self, byte):
        assert self.state < 7, "a literal after a match would be coded against the match byte"
        self.bit(("match", self.state, self.position & 3), 0)
        symbol = 1
        for i in range(7, -1, -1):
            b = (byte >> i) & 1
            self.bit(("literal", self.previous >> 5, symbol), b)
            symbol = symbol << 1 | b
        self.state = 0 if self.state < 4 else self.state - 3
        self.previous = byte
        self.position += 1
        self.size += 1

    def short_rep(self, byte):
        """BYTE is what the repeat gives, for the next literal's context."""
        self.bit(("match", self.state, self.position & 3), 1)
        self.bit(("rep", self.state), 1)
        self.bit(("rep0", self.state), 0)
        self.bit(("rep0-long", self.state, self.position & 3), 0)
        self.state = 9 if self.state < 7 else 11
        self.previous = byte
        self.position += 1
        self.size += 1

    def chunk(self, control):
        for _ in range(5):
            self.shift_low()
        sizes = struct.pack(">HH", (self.size - 1) & 0xffff, len(self.out) - 1)
        properties = bytes([3 + 45 * 2])
        return bytes([control | (self.size - 1) >> 16]) + sizes + properties + bytes(self.out)


def xz_stream(chunks, data):
    """A stream of one block holding CHUNKS (LZMA2 chunks, end marker added)
    that decode to DATA, with a CRC-32 check."""
    flags = b"\x00\x01"
    header = b"\xfd7zXZ\x00" + flags + crc(flags)
    block_header = reseal_block_header(bytes([2, 0, 0x21, 1, 22, 0, 0, 0]))
    block = block_header + chunks + b"\x00"
    unpadded = len(block) + 4
    block += b"\x00" * (-len(block) % 4) + crc(data)
    index = reseal_index([(unpadded, len(data))])
    back = struct.pack("<I", len(index) // 4 - 1) + flags
    return header + block + index + crc(back) + back + b"YZ"


def xz_reference(data):
    try:
        return lzma.decompress(data, format=lzma.FORMAT_XZ)
    except lzma.LZMAError:
        return None


def xz_cases():
    text = b"".join(b"symbol_%d\n" % (i * 37 % 1000) for i in range(3000))
    good = lzma.compress(text, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32)
    run("valid-crc32", good, len(text))
    run("empty-stream", lzma.compress(b"", format=lzma.FORMAT_XZ), 0)
    run("check-none", lzma.compress(text, format=lzma.FORMAT_XZ, check=lzma.CHECK_NONE),
        len(text))
    sha = lzma.compress(text, format=lzma.FORMAT_XZ, check=lzma.CHECK_SHA256)
    run("sha256-check", sha, len(text))
    c64 = bytearray(lzma.compress(text, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64))
    _, bh, rest, index, _ = xz_parts(bytes(c64))
    check_at = 12 + len(bh) + len(rest) - 8
    c64[check_at] ^= 0xff
    run("crc64-not-verified", bytes(c64), len(text))
    bad = bytearray(good)
    _, bh, rest, index, _ = xz_parts(good)
    bad[12 + len(bh) + len(rest) - 4] ^= 0xff
    run("crc32-mismatch", bytes(bad), len(text))
    run("too-short", good[:23], len(text))
    run("bad-magic", b"\xfd7zXY" + good[5:], len(text))
    bad = bytearray(good)
    bad[8] ^= 1
    run("stream-header-crc", bytes(bad), len(text))
    # Footer naming another check type, its own CRC right.
    head, bh, rest, index, foot = xz_parts(good)
    foot_body = foot[4:8] + b"\x00\x04"
    run("footer-flags-differ", head + bh + rest + index + crc(foot_body) + foot_body + b"YZ",
        len(text))
    # Block header rewritten in the same size: two filters; a non-LZMA2 filter id.
    hb = bh[:-4]
    assert hb[1] == 0 and hb[2:4] == b"\x21\x01" and len(hb) == 8
    run("block-header-resealed", head + reseal_block_header(hb) + rest + index + foot, len(text))
    two = bytes([hb[0], 0x01]) + b"\x03\x01\x00" + hb[2:5]
    run("second-filter", head + reseal_block_header(two) + rest + index + foot, len(text))
    other = hb[:2] + b"\x03" + hb[3:]
    run("non-lzma2-filter", head + reseal_block_header(other) + rest + index + foot, len(text))
    delta = lzma.compress(text, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32,
                          filters=[{"id": lzma.FILTER_DELTA, "dist": 4},
                                   {"id": lzma.FILTER_LZMA2, "preset": 6}])
    run("delta-then-lzma2", delta, len(text))
    big = hb[:4] + b"\x29" + hb[5:]
    run("dictionary-size-byte-41", head + reseal_block_header(big) + rest + index + foot,
        len(text))
    # The first LZMA chunk's properties byte: 225, and lc 4 with lp 1.
    assert rest[0] >= 0xe0
    for name, props in (("properties-unchanged", rest[5]), ("properties-225", 225),
                        ("lc-4-lp-1", 4 + 9 * 1)):
        patched = rest[:5] + bytes([props]) + rest[6:]
        run(name, head + bh + patched + index + foot, len(text))
    # Index sizes: an uncompressed size one larger leaves the output short.
    body = index[:-4]
    count, p = read_varint(body, 1)
    unpadded, p = read_varint(body, p)
    size, p = read_varint(body, p)
    for name, records in (("index-resealed", [(unpadded, size)]),
                          ("index-size-one-larger", [(unpadded, size + 1)]),
                          ("index-size-one-smaller", [(unpadded, size - 1)]),
                          ("index-two-records", [(unpadded, size), (unpadded, size)])):
        new_index = reseal_index(records)
        back = struct.pack("<I", len(new_index) // 4 - 1) + foot[8:10]
        run(name, head + bh + rest + new_index + crc(back) + back + b"YZ", records[0][1])
    # Over 64 KiB of packed data: the block holds several LZMA chunks, each
    # picking up state, dictionary and the range decoder's position.
    rng = __import__("random").Random(5)
    words = [b"alpha ", b"beta ", b"gamma ", b"delta\n", b"%d " % 7, b"epsilon "]
    many = b"".join(rng.choice(words) + bytes([rng.getrandbits(8)]) for _ in range(150000))
    chunked = lzma.compress(many, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32)
    _, cbh, crest, _, _ = xz_parts(chunked)
    pos, lzma_chunks = 0, 0
    while crest[pos] != 0:
        control = crest[pos]
        if control >= 0x80:
            lzma_chunks += 1
            pos += 6 + (control >= 0xc0) + (crest[pos + 3] << 8 | crest[pos + 4])
        else:
            pos += 3 + (crest[pos + 1] << 8 | crest[pos + 2]) + 1
    assert lzma_chunks >= 2, lzma_chunks
    run("several-lzma-chunks", chunked, len(many))
    # A chunk whose header claims one packed byte more than its data uses, a
    # zero after the data: read from where the range decoder stopped, that
    # zero would end the block (the output complete, the check where the
    # padding puts it either way), so the chunk headers would no longer
    # bound what the block gives.
    head, bh, rest, index, foot = xz_parts(good)
    assert rest[0] >= 0xe0
    packed = (rest[3] << 8 | rest[4]) + 1
    data_end = 6 + packed
    assert rest[data_end] == 0
    stop = 12 + len(bh) + data_end
    extra = 1
    assert (stop + 1) % 4 != 0, "the padding would differ"
    header = rest[:3] + struct.pack(">H", packed + extra - 1) + rest[5:6]
    block = header + rest[6:data_end] + b"\0" * extra + b"\0"
    block += b"\0" * (-(12 + len(bh) + len(block)) % 4) + rest[-4:]
    body = index[:-4]
    count, p = read_varint(body, 1)
    unpadded, p = read_varint(body, p)
    size, p = read_varint(body, p)
    new_index = reseal_index([(unpadded + extra, size)])
    back = struct.pack("<I", len(new_index) // 4 - 1) + foot[8:10]
    run("lzma-chunk-packed-size-larger", head + bh + block + new_index + crc(back) + back + b"YZ",
        size)
    # Random bytes, then a repeat of them: an uncompressed chunk, then an LZMA
    # chunk whose matches reach back into it.  Marking that chunk as
    # restarting the dictionary (0xc0 and up to 0xe0 and up, same layout)
    # puts those matches out of reach, although the bytes are still there.
    noise = bytes(rng.getrandbits(8) for _ in range(100000))
    repeated = noise + noise[:70000]
    stored = lzma.compress(repeated, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32)
    head, sbh, srest, sindex, sfoot = xz_parts(stored)
    assert srest[0] == 1
    second = 3 + (srest[1] << 8 | srest[2]) + 1
    assert 0xc0 <= srest[second] < 0xe0
    run("lzma-after-uncompressed-chunk", stored, len(repeated))
    patched = srest[:second] + bytes([srest[second] | 0x20]) + srest[second + 1:]
    run("dictionary-restart-before-match", head + sbh + patched + sindex + sfoot,
        len(repeated))
    # "abc" in an uncompressed chunk, then an LZMA chunk of short repeats
    # (rep0 0: the previous byte): right at a dictionary restart there is no
    # byte to repeat, one literal later there is; without the restart the
    # repeat reaches back into the first chunk.
    stored_abc = b"\x01\x00\x02abc"
    for name, control, literals in (("short-rep-at-dictionary-restart", 0xe0, b""),
                                    ("short-rep-after-dictionary-restart", 0xe0, b"x"),
                                    ("short-rep-without-dictionary-restart", 0xc0, b"")):
        w = LzmaWriter(3, ord("c"))
        for byte in literals:
            w.literal(byte)
        data = b"abc" + literals
        w.short_rep(data[-1])
        run(name, xz_stream(stored_abc + w.chunk(control), data + data[-1:]), len(data) + 1,
            reference=xz_reference)
    # An index of no output and an uncompressed chunk whose stated size runs
    # to the input's end, or one byte past it.
    for name, past in (("stored-chunk-to-input-end", 0), ("stored-chunk-past-input-end", 1)):
        stream = bytearray(xz_stream(b"\x01\x00\x00abc", b""))
        start = 12 + 12 + 3
        stream[start - 2:start] = struct.pack(">H", len(stream) - start + past - 1)
        run(name, bytes(stream), 0, reference=xz_reference)
    src = os.path.join(work, "blocks.bin")
    with open(src, "wb") as f:
        f.write(text)
    r = subprocess.run(["xz", "-c", "-q", "--block-size=4096", "-T1", src],
                       capture_output=True, check=True)
    run("several-blocks", r.stdout, len(text))
    for name, cut in (("stream-header", 12), ("block-header", 30), ("half", len(good) // 2),
                      ("footer", len(good) - 12), ("last-byte", len(good) - 1)):
        run(f"truncated-{name}", good[:cut], len(text))


{"zlib": zlib_cases, "zstd": zstd_cases, "xz": xz_cases}[fmt]()
