"""Runs a command and prints what it wrote to standard error with the escape
bytes made visible (ESC as \\e, BEL as \\a, other control bytes as \\xNN),
followed by its exit status.

  show-escapes.py [--pty] COMMAND...
  show-escapes.py < FILE

With --pty the command's standard error is a pseudo-terminal (in raw mode, so
that the bytes arrive unchanged); otherwise it is a pipe.  Standard output is
passed through.  Without a command the bytes come from standard input and no
exit status is printed.
"""
import os
import pty
import subprocess
import sys
import tty


def visible(data):
    out = []
    for byte in data:
        if byte == 0x1B:
            out.append("\\e")
        elif byte == 0x07:
            out.append("\\a")
        elif byte == 0x5C:
            out.append("\\\\")
        elif byte in (0x0A, 0x09) or 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        elif byte >= 0x80:
            out.append(bytes([byte]).decode("latin-1"))
        else:
            out.append("\\x%02x" % byte)
    return "".join(out)


def main():
    args = sys.argv[1:]
    use_pty = args and args[0] == "--pty"
    if use_pty:
        args = args[1:]
    if not args:
        sys.stdout.buffer.write(visible(sys.stdin.buffer.read()).encode("latin-1"))
        return
    if use_pty:
        master, slave = pty.openpty()
        tty.setraw(slave)
        proc = subprocess.Popen(args, stderr=slave)
        os.close(slave)
        chunks = []
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        status = proc.wait()
        os.close(master)
        data = b"".join(chunks)
    else:
        proc = subprocess.run(args, stderr=subprocess.PIPE)
        status = proc.returncode
        data = proc.stderr
    # Print the text as bytes so that UTF-8 passes unchanged.
    sys.stdout.flush()
    sys.stdout.buffer.write(visible(data).encode("latin-1"))
    sys.stdout.buffer.write(b"[exit %d]\n" % status)


main()
