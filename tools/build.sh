#!/usr/bin/env bash
# One-command set-up for a fresh Debian 12 machine.
#   tools/build.sh run            build, install into build/install, compile and run the example
#   tools/build.sh test           build and pass every test (unit and command-line)
#   tools/build.sh test-sanitize  the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   tools/build.sh test-release   the same in a Release build (BUILD_TYPE=... for another type)
#   tools/build.sh fuzz [SECONDS] build the libFuzzer targets and run each for a bounded time
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}

packages=(clang cmake ninja-build llvm-14 llvm-14-tools libgtest-dev libbenchmark-dev libclang-rt-14-dev
          python3 zlib1g-dev libzstd-dev liblzma-dev zstd xz-utils binutils file
          binutils-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user strace util-linux dwz gdb
          unicode-data patch
          libxml2-utils w3c-sgml-lib graphviz python3-jsonschema nodejs npm chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' && continue
  # Node.js may come from elsewhere with its own npm, which Debian's npm package
  # conflicts with: a working command is as good as the package.
  case $p in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing Debian packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
fi

# The SARIF 2.1.0 schema and the reference validator that the SARIF tests check
# every log with, from the npm registry into a cache outside the source tree.
sarif_tools=${VELK_SARIF_TOOLS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velk-sarif-tools}
multitool=$sarif_tools/node_modules/@microsoft/sarif-multitool-linux
if [ ! -x "$multitool/Sarif.Multitool" ] || [ ! -f "$multitool/sarif-2.1.0.json" ]; then
  mkdir -p "$sarif_tools"
  npm install --prefix "$sarif_tools" --no-audit --no-fund \
      @microsoft/sarif-multitool-linux@5.7.0 >/dev/null
  chmod u+x "$multitool/Sarif.Multitool"
fi

jobs=$(nproc)
configure() { # dir, extra cmake arguments
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
}

# Runs a command with a fresh TMPDIR and fails when anything is left in it
# afterwards: every test and fuzz target removes its scratch files, passing or failing.
with_fresh_tmpdir() {
  local scratch status=0 left
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/velk-suite.XXXXXX")
  # Open to every user like /tmp: some tests drop to another user.
  chmod 1777 "$scratch"
  TMPDIR=$scratch "$@" || status=$?
  left=$(find "$scratch" -mindepth 1 -maxdepth 1 -printf '  %P\n' 2>/dev/null | sort)
  rm -rf "$scratch"
  if [ -n "$left" ]; then
    echo "these were left in TMPDIR ($scratch):" >&2
    echo "$left" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  return "$status"
}
run_tests() { # build dir
  (cd "$1" && with_fresh_tmpdir ctest --output-on-failure -j "$jobs")
}

case $mode in
  run)
    configure build
    cmake --install build --prefix build/install >/dev/null
    tools/run-example.sh build/install
    ;;
  test)
    configure build -DVELK_REQUIRE_TOOLS=ON
    run_tests build
    ;;
  test-sanitize)
    configure build-sanitize -DVELK_SANITIZE=ON -DVELK_REQUIRE_TOOLS=ON
    run_tests build-sanitize
    ;;
  test-release)
    type=${BUILD_TYPE:-Release}
    configure "build-$(echo "$type" | tr '[:upper:]' '[:lower:]')" -DCMAKE_BUILD_TYPE="$type" \
              -DVELK_REQUIRE_TOOLS=ON
    run_tests "build-$(echo "$type" | tr '[:upper:]' '[:lower:]')"
    ;;
  fuzz)
    seconds=${2:-20}
    configure build-fuzz -DVELK_FUZZ=ON -DVELK_TESTS=OFF
    with_fresh_tmpdir tools/run-fuzzers.sh build-fuzz "$seconds"
    ;;
  *)
    echo "usage: tools/build.sh run|test|test-sanitize|test-release|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
