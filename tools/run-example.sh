#!/usr/bin/env bash
# The main job: the installed C driver compiles, assembles and links a two-file program
# through the stand-in AArch64 tool chain, and the program runs under emulation.
set -euo pipefail
prefix=$1
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$prefix/bin/velk" --version | head -n 1
"$prefix/bin/velk" -O2 "$here/example/main.c" "$here/example/fibonacci.c" -o "$out/hello"
file "$out/hello" | sed 's/,.*//'
qemu-aarch64 -L /usr/aarch64-linux-gnu "$out/hello"
echo "example exited with status $?"
