#!/usr/bin/env bash
# Runs every built fuzz target (programs named fuzz-*) for a bounded time each.
# usage: tools/run-fuzzers.sh BUILD-DIR SECONDS [SEED-DIR]
# Targets with a directory of their name under SEED-DIR start from those
# inputs; without SEED-DIR, the backtrace reader's seeds are made first from
# small programs built here (tools/fuzz-seeds.py).
set -euo pipefail
dir=$1 seconds=$2
seeds=${3:-}
made=
if [ -z "$seeds" ]; then
  seeds=$(mktemp -d)
  made=$seeds
  python3 "$(dirname "$0")/fuzz-seeds.py" "$seeds"
fi
shopt -s nullglob
for f in "$dir"/bin/fuzz-*; do
  corpus=$(mktemp -d)
  name=$(basename "$f")
  seed=()
  [ -d "$seeds/$name" ] && seed=("$seeds/$name")
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" "${seed[@]}" 2>&1 \
    | tail -n 3
  rm -rf "$corpus"
done
[ -n "$made" ] && rm -rf "$made"
exit 0
