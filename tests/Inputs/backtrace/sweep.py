"""Real-data sweep: compresses inputs with an independent encoder, decodes them
with decompress-section and compares byte for byte.

usage: sweep.py zlib|zstd|xz WORKDIR [INPUT,...]
Prints one line per failing case and a final "FORMAT: N cases, M failures".
With a list of input names only those inputs are swept, so that the sweep
can be split into tests that run side by side.
"""
import lzma
import os
import random
import subprocess
import sys
import zlib

fmt, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
rng = random.Random(9)


def text(n):
    words = [b"DW_TAG_subprogram", b"DW_AT_name", b"main", b"\x00", b"\x01\x02", b"  ",
             b"0x1234", b"/usr/include/stdio.h", b"\n", b"int", b"unsigned long"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words)
    return bytes(out[:n])


inputs = {
    "empty": b"",
    "one": b"a",
    "text-65535": text(65535),
    "text-65536": text(65536),
    "text-300k": text(300000),
    "random-200k": bytes(rng.getrandbits(8) for _ in range(200000)),
    "zeros-400k": bytes(400000),
}
# Long-distance repeats near the window limit, and short periodic runs.
far = bytes(rng.getrandbits(8) for _ in range(33000))
inputs["far-repeats"] = far + far[:20000] + far[100:5000] * 3
inputs["periodic"] = b"ab" * 5000 + b"abc" * 7000 + b"abcdefg" * 3000
# Sparse bytes among zeros.  Compressed as xz, this one's last LZMA symbols
# decode after the range decoder has already read its chunk's last byte.
sparse = random.Random(7)
inputs["sparse-107000"] = bytes(sparse.getrandbits(8) if sparse.random() < 0.05 else 0
                                for _ in range(107000))

cases = failures = 0


def check(label, compressed, original):
    global cases, failures
    cases += 1
    path = os.path.join(work, "case.bin")
    with open(path, "wb") as f:
        f.write(compressed)
    r = subprocess.run(["decompress-section", fmt, path, str(len(original))],
                       capture_output=True)
    if r.returncode != 0 or r.stdout != original:
        failures += 1
        print(f"FAIL {label}: status {r.returncode}, {len(r.stdout)} of {len(original)} bytes, "
              f"{r.stderr.decode(errors='replace').strip()}")


def zlib_cases(name, data):
    strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED,
                  "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
    for level in range(10):
        for sname, strategy in strategies.items():
            for wbits in (9, 12, 15):
                c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
                check(f"{name} level {level} {sname} window {wbits}",
                      c.compress(data) + c.flush(), data)
    # Sync and full flushes put empty stored blocks and byte alignment mid-stream.
    c = zlib.compressobj(6)
    pieces = [data[:1000], data[1000:5000], data[5000:]]
    out = c.compress(pieces[0]) + c.flush(zlib.Z_SYNC_FLUSH)
    out += c.compress(pieces[1]) + c.flush(zlib.Z_FULL_FLUSH)
    out += c.compress(pieces[2]) + c.flush()
    check(f"{name} sync and full flushes", out, data)


def zstd_cases(name, data):
    src = os.path.join(work, "orig.bin")
    dst = os.path.join(work, "orig.zst")
    with open(src, "wb") as f:
        f.write(data)
    for args in (["-1"], ["-3"], ["-9", "--no-check"], ["-19"], ["--ultra", "-22"],
                 ["--fast=5"], ["-3", "--zstd=strategy=1"], ["-12", "--zstd=strategy=9"]):
        subprocess.run(["zstd", "-q", "-f", *args, src, "-o", dst], check=True)
        with open(dst, "rb") as f:
            check(f"{name} zstd {' '.join(args)}", f.read(), data)


def xz_cases(name, data):
    src = os.path.join(work, "orig.bin")
    with open(src, "wb") as f:
        f.write(data)
    for check_name in ("none", "crc32", "crc64"):
        for preset in ("-0", "-6", "-9e"):
            r = subprocess.run(["xz", "-c", "-q", preset, f"--check={check_name}", src],
                               capture_output=True, check=True)
            check(f"{name} xz {preset} check {check_name}", r.stdout, data)
    variants = [dict(lc=0, lp=0, pb=0), dict(lc=4, lp=0, pb=4), dict(lc=0, lp=4, pb=2),
                dict(lc=1, lp=3, pb=1), dict(lc=3, lp=0, pb=2, dict_size=4096),
                dict(lc=3, lp=0, pb=2, dict_size=1 << 26, mode=lzma.MODE_FAST)]
    for v in variants:
        filters = [dict(id=lzma.FILTER_LZMA2, preset=6, **v)]
        for check_id in (lzma.CHECK_NONE, lzma.CHECK_CRC32, lzma.CHECK_CRC64):
            comp = lzma.compress(data, format=lzma.FORMAT_XZ, check=check_id, filters=filters)
            check(f"{name} lzma {v} check {check_id}", comp, data)


run = {"zlib": zlib_cases, "zstd": zstd_cases, "xz": xz_cases}[fmt]
chosen = sys.argv[3].split(",") if len(sys.argv) > 3 else list(inputs)
unknown = [name for name in chosen if name not in inputs]
if unknown:
    sys.exit(f"sweep.py: unknown inputs: {' '.join(unknown)}")
for name in chosen:
    run(name, inputs[name])
print(f"{fmt}: {cases} cases, {failures} failures")
