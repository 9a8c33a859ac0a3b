"""Symbolizes addresses of a file with trace-probe and with llvm-symbolizer and
compares the answers frame by frame.

usage: compare_symbolizer.py PROBE FILE [--addresses-from=ORIGINAL] [--lines]
       [--limit=N] [--probe-file=FILE] [--oracle-file=FILE] [--skeleton-units]
       compare_symbolizer.py --addresses FILE
       compare_symbolizer.py --place-buildid PROGRAM DEBUG-FILE ROOT

Addresses come from ORIGINAL's (default FILE's) function symbols (start,
middle and last byte of each), and with --lines also from its line table.
llvm-symbolizer reads FILE or --oracle-file; trace-probe reads FILE or
--probe-file (a stripped twin whose debug data lies elsewhere).
--addresses prints those addresses; --place-buildid copies a debug file to
where PROGRAM's build id names it under ROOT (a stand-in for the system's
debug directory).
Prints "same: N" when every address agrees, else the differences, and exits 1.
A frame without line whose file llvm-symbolizer took from a file symbol (the
reader never does) counts as the same and is tallied apart; so does, with
--lines, an address outside every unit, which llvm-symbolizer names from the
symbol table and the reader leaves unnamed; and with --skeleton-units a
frame whose line agrees but which the reader leaves unnamed.
"""
import os
import shutil
import struct
import subprocess
import sys


def symbol_addresses(path):
    out = subprocess.run(["llvm-nm-14", "--defined-only", "-S", path], check=True,
                         capture_output=True, text=True).stdout
    addresses = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) != 4 or parts[2] not in "tTwW":
            continue
        start, size = int(parts[0], 16), int(parts[1], 16)
        if size == 0:
            continue
        addresses += [start, start + size // 2, start + size - 1]
    return addresses


def line_addresses(path):
    out = subprocess.run(["llvm-dwarfdump-14", "--debug-line", path], check=True,
                         capture_output=True, text=True).stdout
    addresses = []
    for line in out.splitlines():
        if line.startswith("0x") and "end_sequence" not in line:
            parts = line.split()
            if len(parts) >= 2 and parts[1].isdigit():
                addresses.append(int(parts[0], 16))
    return addresses


def blocks(text):
    result, current = [], []
    for line in text[:-1].split("\n") if text.endswith("\n") else text.split("\n"):
        if line == "":
            result.append(current)
            current = []
        else:
            current.append(line)
    return result


def place_buildid(program, debug_file, root):
    """Copies DEBUG_FILE to where the build id of PROGRAM puts it under ROOT."""
    note = os.path.join(root, "note")
    subprocess.run(["objcopy", "--dump-section", ".note.gnu.build-id=" + note, program,
                    os.path.join(root, "scratch")], check=True)
    with open(note, "rb") as f:
        data = f.read()
    os.remove(note)
    os.remove(os.path.join(root, "scratch"))
    namesz, descsz, kind = struct.unpack("<III", data[:12])
    assert kind == 3 and data[12:16] == b"GNU\0", "not a build-id note"
    build_id = data[16:16 + descsz].hex()
    directory = os.path.join(root, ".build-id", build_id[:2])
    os.makedirs(directory, exist_ok=True)
    shutil.copy(debug_file, os.path.join(directory, build_id[2:] + ".debug"))
    return 0


def llvm_frames(block):
    """llvm-symbolizer's lines for one address as trace-probe's frames."""
    frames = []
    for i in range(0, len(block) - 1, 2):
        location = block[i + 1].rsplit(":", 2)
        frames.append("%s %s:%s" % (block[i], location[0], location[1]))
    return frames


def main():
    if sys.argv[1] == "--place-buildid":
        return place_buildid(*sys.argv[2:5])
    if sys.argv[1] == "--addresses":
        for a in sorted(set(symbol_addresses(sys.argv[2]))):
            print("%x" % a)
        return 0
    probe, path = sys.argv[1], sys.argv[2]
    source, lines, limit, probe_file, oracle_file = path, False, 400, path, path
    skeleton = False
    for arg in sys.argv[3:]:
        if arg.startswith("--addresses-from="):
            source = arg.split("=", 1)[1]
        elif arg == "--lines":
            lines = True
        elif arg.startswith("--limit="):
            limit = int(arg.split("=", 1)[1])
        elif arg.startswith("--probe-file="):
            probe_file = arg.split("=", 1)[1]
        elif arg == "--skeleton-units":
            skeleton = True
        elif arg.startswith("--oracle-file="):
            oracle_file = arg.split("=", 1)[1]
    addresses = symbol_addresses(source)
    if lines:
        addresses += line_addresses(source)
    addresses = sorted(set(addresses))
    if len(addresses) > limit:
        step = len(addresses) / limit
        addresses = [addresses[int(i * step)] for i in range(limit)]
    if not addresses:
        print("no addresses")
        return 1
    stdin = "".join("%x\n" % a for a in addresses)
    ours = subprocess.run([probe, "symbolize", probe_file], input=stdin, capture_output=True,
                          text=True)
    theirs = subprocess.run(["llvm-symbolizer-14", "--no-demangle", "--inlines",
                             "--obj=" + oracle_file],
                            input="".join("0x%x\n" % a for a in addresses), capture_output=True,
                            text=True, check=True)
    our_blocks = [[l for l in b if not l.startswith("error: ")] for b in blocks(ours.stdout)]
    errors = sorted({l for l in ours.stdout.splitlines() if l.startswith("error: ")})
    their_blocks = [llvm_frames(b) for b in blocks(theirs.stdout)]
    lines_present = lines
    for e in errors:
        print(e)
    if len(our_blocks) != len(addresses):
        print("trace-probe gave %d answers for %d addresses (status %d)" %
              (len(our_blocks), len(addresses), ours.returncode))
        print(ours.stderr)
        return 1
    differ = file_symbols = outside_units = unnamed = 0
    for address, a, b in zip(addresses, our_blocks, their_blocks):
        # Without a line, llvm-symbolizer names the file of a local symbol
        # after the symbol table's file symbol; the reader takes file names
        # from line tables only.
        if len(a) == 1 and len(b) == 1 and a[0].endswith(" ??:0") and b[0].endswith(":0") and \
                a[0].split(" ")[0] == b[0].split(" ")[0] and a != b:
            file_symbols += 1
            continue
        # A module with debug information answers only from it: an address
        # that no unit covers (start files built without -g) gets no name,
        # where llvm-symbolizer falls back to the symbol table.
        if a == ["?? ??:0"] and len(b) == 1 and b[0].endswith(":0") and lines_present:
            outside_units += 1
            continue
        # Skeleton units of split debug information hold lines but no
        # function entries (those are in the .dwo files, which the reader
        # does not open): the reader reports the line without a name, where
        # llvm-symbolizer takes the name from the symbol table.
        if skeleton and len(a) == 1 and len(b) == 1 and a[0].startswith("?? ") and \
                a[0].split(" ", 1)[1] == b[0].split(" ", 1)[1]:
            unnamed += 1
            continue
        if a != b:
            differ += 1
            if differ <= 20:
                print("0x%x: trace-probe %s, llvm-symbolizer %s" % (address, a, b))
    if differ:
        print("differ: %d of %d" % (differ, len(addresses)))
        return 1
    print("same: %d" % len(addresses))
    if file_symbols:
        print("file names from file symbols: %d" % file_symbols)
    if unnamed:
        print("lines without function entries: %d" % unnamed)
    if outside_units:
        print("named from symbols outside every unit: %d" % outside_units)
    return 0


if __name__ == "__main__":
    sys.exit(main())
