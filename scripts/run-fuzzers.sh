#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$build"/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  name=${name#fuzz_}
  seeds="$root/fuzz/corpus/$name"
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work" "$seeds"
  echo "== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/fuzz-artifacts-$name-" "$work" "$seeds" 2>"$build/fuzz-$name.log"; then
    echo "!! $name found a fault; see $build/fuzz-$name.log"
    tail -n 30 "$build/fuzz-$name.log"
    status=1
  else
    grep -E '^(#[0-9]+|Done)' "$build/fuzz-$name.log" | tail -n 1
  fi
done
exit $status
