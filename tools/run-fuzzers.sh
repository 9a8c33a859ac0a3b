#!/usr/bin/env bash
# Runs every built fuzz target (programs named fuzz-*) for a bounded time each.
set -euo pipefail
dir=$1 seconds=$2
shopt -s nullglob
for f in "$dir"/bin/fuzz-*; do
  corpus=$(mktemp -d)
  echo "== $(basename "$f") for ${seconds}s"
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
done
