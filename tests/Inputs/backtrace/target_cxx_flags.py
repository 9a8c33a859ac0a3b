"""Prints the compiler flags that let clang++ build a small C++ program for
another Linux target (usage: target_cxx_flags.py TRIPLE) with the headers of
this machine's C++ library: the cross C library of Debian's libc6-dev-*-cross
package has no C++ headers of its own.  The library's configuration header of
the target is used when it is there, else this machine's, which serves any
64-bit little-endian Linux target for code that uses no more than the
headers' templates and constants."""
import glob
import os
import sys
import sysconfig

triple = sys.argv[1]
versions = sorted(glob.glob("/usr/include/c++/[0-9]*"), key=lambda p: int(os.path.basename(p)))
if not versions:
    sys.exit("target_cxx_flags.py: no C++ library headers under /usr/include/c++")
version = os.path.basename(versions[-1])
host = sysconfig.get_config_var("MULTIARCH") or "x86_64-linux-gnu"
config = [d for d in (f"/usr/{triple}/include/c++/{version}/{triple}",
                      f"/usr/include/{triple}/c++/{version}",
                      f"/usr/include/{host}/c++/{version}") if os.path.isdir(d)]
if not config:
    sys.exit("target_cxx_flags.py: no C++ library configuration header")
print(f"--target={triple} --sysroot=/usr/{triple} -nostdinc++ -isystem {versions[-1]} "
      f"-isystem {config[0]} -idirafter /usr/{triple}/include -fno-exceptions "
      f"-fno-threadsafe-statics")
