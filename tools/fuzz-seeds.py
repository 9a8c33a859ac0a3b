"""Seed inputs for the backtrace reader's fuzz targets, made from small
programs built here.

usage: fuzz-seeds.py DIRECTORY

Writes DIRECTORY/<target>/ for fuzz-elf, fuzz-dwarf, fuzz-inflate, fuzz-zstd
and fuzz-xz.  The programs are built with clang and then varied the ways
installed programs come: debug sections compressed with zlib and zstd (by
objcopy), stripped with a debug link, sharing an alternate debug file (dwz),
and carrying MiniDebugInfo (.gnu_debugdata, xz).  Each target gets the parts
it reads, in its own input format.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# Two programs over one header, so that dwz finds something to share.
HEADER = r"""
struct shape { int kind; double width, height; struct shape *next; };
static inline double area(const struct shape *s) {
  return s->kind == 0 ? s->width * s->height : s->width * s->height / 2;
}
"""
PROGRAMS = {
    "one.c": r"""
#include "shapes.h"
__attribute__((noinline)) double total(struct shape *s) {
  double t = 0;
  for (; s; s = s->next) t += area(s);
  return t;
}
int main(int argc, char **argv) {
  struct shape s = {argc, 2, 3, 0};
  return (int)total(&s) + (argv[0][0] == 'x');
}
""",
    "two.c": r"""
#include "shapes.h"
__attribute__((noinline)) int count(struct shape *s) {
  int n = 0;
  for (; s; s = s->next) n += area(s) > 1;
  return n;
}
int main(int argc, char **argv) {
  struct shape s = {argc, 4, 5, 0};
  return count(&s) + (argv[0][0] == 'y');
}
""",
}

DWARF_ORDER = [".debug_line", ".debug_abbrev", ".debug_ranges", ".debug_str", ".debug_addr",
               ".debug_str_offsets", ".debug_line_str", ".debug_rnglists"]


def run(*command, cwd=None):
    subprocess.run(command, check=True, cwd=cwd, stdout=subprocess.DEVNULL)


def section_place(data, wanted):
    """(offset, size) of the section WANTED of a little-endian ELF image."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, shstrndx = struct.unpack_from("<HH", data, 0x3c)
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + 64 * i) for i in range(shnum)]
    names = data[headers[shstrndx][4]:][:headers[shstrndx][5]]
    for name, _, _, _, offset, size in headers:
        if names[name:names.index(b"\0", name)].decode() == wanted:
            return offset, size
    raise SystemExit("no section " + wanted)


def sections(path):
    """Name -> (flags, bytes) of every section of a little-endian ELF file."""
    data = open(path, "rb").read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, shstrndx = struct.unpack_from("<HH", data, 0x3c)
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + 64 * i) for i in range(shnum)]
    names = data[headers[shstrndx][4]:][:headers[shstrndx][5]]
    result = {}
    for name, kind, flags, _, offset, size in headers:
        text = names[name:names.index(b"\0", name)].decode()
        result[text] = (flags, data[offset:offset + size] if kind != 8 else b"")
    return result


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def build(work):
    """Builds the program variations; returns name -> path."""
    with open(os.path.join(work, "shapes.h"), "w") as f:
        f.write(HEADER)
    for name, text in PROGRAMS.items():
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    files = {}
    for version in (4, 5):
        for source in PROGRAMS:
            out = "%s-v%d" % (source[:-2], version)
            run("clang", "-O1", "-g", "-gdwarf-%d" % version, "-Wl,--build-id=sha1", source,
                "-o", out, cwd=work)
            files[out] = os.path.join(work, out)
    for kind in ("zlib", "zstd"):
        out = "one-v5-" + kind
        run("objcopy", "--compress-debug-sections=" + kind, "one-v5", out, cwd=work)
        files[out] = os.path.join(work, out)
    run("objcopy", "--only-keep-debug", "one-v5", "one-v5.debug", cwd=work)
    run("objcopy", "--strip-all", "--add-gnu-debuglink=one-v5.debug", "one-v5", "one-v5-linked",
        cwd=work)
    files["one-v5-linked"] = os.path.join(work, "one-v5-linked")
    # dwz rewrites in place: copies share an alternate file.
    shutil.copy(os.path.join(work, "one-v4"), os.path.join(work, "one-dwz"))
    shutil.copy(os.path.join(work, "two-v4"), os.path.join(work, "two-dwz"))
    run("dwz", "-m", "common.debug", "-M", "common.debug", "one-dwz", "two-dwz", cwd=work)
    for name in ("one-dwz", "two-dwz", "common.debug"):
        files[name] = os.path.join(work, name)
    # For the file mode, which writes the image as "image" and "alt": the
    # alternate link rewritten to name "alt" alone (no build id), so that the
    # alternate file is found and loaded.
    data = bytearray(open(files["one-dwz"], "rb").read())
    offset, size = section_place(bytes(data), ".gnu_debugaltlink")
    # The name fills the section, so that no build id follows it.
    pad = size - 3
    prefix = b"./" * (pad // 2) if pad % 2 == 0 else b".//" + b"./" * ((pad - 3) // 2)
    data[offset:offset + size] = prefix + b"alt"
    files["one-dwz-alt"] = os.path.join(work, "one-dwz-alt")
    with open(files["one-dwz-alt"], "wb") as f:
        f.write(data)
    # MiniDebugInfo: the symbols of the program, xz-compressed, in a stripped
    # copy.
    run("objcopy", "--only-keep-debug", "--strip-debug", "one-v5", "mini", cwd=work)
    run("xz", "-k", "-f", "--check=crc32", "mini", cwd=work)
    run("objcopy", "--strip-all", "--add-section", ".gnu_debugdata=mini.xz", "one-v5",
        "one-mini", cwd=work)
    files["one-mini"] = os.path.join(work, "one-mini")
    return files


def main():
    out = sys.argv[1]
    work = tempfile.mkdtemp()
    try:
        files = build(work)
        for name, path in files.items():
            image = open(path, "rb").read()
            # Bit 0 clear: the bytes are the image; bit 1: loaded from a file.
            write(os.path.join(out, "fuzz-elf"), name, b"\0" + image)
            write(os.path.join(out, "fuzz-elf"), name + "-file", b"\2" + image)
            found = sections(path)
            if ".debug_info" in found and not found[".debug_info"][0] & 0x800:
                parts = [found.get(s, (0, b""))[1] for s in DWARF_ORDER]
                if all(len(p) < 65536 for p in parts):
                    lengths = b"".join(struct.pack("<H", len(p)) for p in parts)
                    body = lengths + b"".join(parts) + found[".debug_info"][1]
                    # Bit 1: the same sections stand for the alternate file too.
                    write(os.path.join(out, "fuzz-dwarf"), name, b"\0" + body)
                    write(os.path.join(out, "fuzz-dwarf"), name + "-alt", b"\2" + body)
            for section, (flags, data) in found.items():
                if not flags & 0x800 or len(data) < 24:
                    continue
                kind, _, size = struct.unpack_from("<IIQ", data)
                stream = data[24:]
                if kind == 1 and size < 65536:
                    write(os.path.join(out, "fuzz-inflate"), name + section,
                          struct.pack("<H", size) + stream)
                elif kind == 2:
                    write(os.path.join(out, "fuzz-zstd"), name + section, stream)
            if ".gnu_debugdata" in found:
                # Mode 0: the stream as it is.
                write(os.path.join(out, "fuzz-xz"), name, b"\0" + found[".gnu_debugdata"][1])
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
