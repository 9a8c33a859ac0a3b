"""Data and frame facts for the zstd window tests.

usage:
  zstd_frame.py make OUT SIZE   writes SIZE bytes of section-like data that
                                compress to well over a 2 MiB window's worth
  zstd_frame.py describe FILE   prints how the frame in FILE states its sizes:
                                "single-segment content N" or
                                "window W content N" (N "absent" when missing)
"""
import random
import sys


def make(out, size):
    rng = random.Random(3)
    words = [b"DW_TAG_%d" % i for i in range(300)] + [b"\x00", b"\x01\x02"]
    data = bytearray()
    while len(data) < size:
        data += rng.choice(words)
        if rng.random() < 0.3:
            data.append(rng.getrandbits(8))
    with open(out, "wb") as f:
        f.write(data[:size])


def frame_sizes(frame):
    """How the frame at the start of FRAME states its sizes."""
    assert frame[:4] == b"\x28\xb5\x2f\xfd", "not a zstd frame"
    descriptor = frame[4]
    single = descriptor & 0x20
    pos = 5
    window = None
    if not single:
        exponent, mantissa = frame[5] >> 3, frame[5] & 7
        window = (1 << (10 + exponent)) * (8 + mantissa) // 8
        pos = 6
    width = [1 if single else 0, 2, 4, 8][descriptor >> 6]
    content = "absent"
    if width:
        value = int.from_bytes(frame[pos:pos + width], "little") + (256 if width == 2 else 0)
        content = str(value)
    if single:
        return f"single-segment content {content}"
    return f"window {window} content {content}"


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        with open(sys.argv[2], "rb") as f:
            print(frame_sizes(f.read(32)))
