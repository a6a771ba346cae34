#!/usr/bin/env bash
# Runs every benchmark program of a benchmark build, one after another.
# Usage: run-benchmarks.sh BUILD_DIR
set -euo pipefail
build=$1
echo "machine: $(uname -m), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load average (1, 5, 15 min) before: $(cut -d' ' -f1-3 /proc/loadavg)"
found=0
for program in "$build"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program"
done
[ "$found" = 1 ] || echo "no benchmark programs built yet"

# The link lab's short forms: our publisher and the fixed-rate anchor on the
# steps profile, ours alone on delay and jitter and on a blackout.
echo "== link lab, short forms"
if [ "$(id -u)" -ne 0 ]; then
  echo "link lab: skipped (it needs root for its network namespaces, taps and nftables rules)"
else
  lab="$(dirname "$0")/../tools/link-lab/link-lab"
  # The lab's own link first: rates, delays, loss and a blackout as set.
  if "$lab" check; then
    "$lab" run --profile steps-short --subjects ours,anchor --build "$build" --out "$build/link-lab/steps-short"
    "$lab" run --profile delay-jitter-short --subjects ours --build "$build" --out "$build/link-lab/delay-jitter-short"
    "$lab" run --profile blackout-short --subjects ours --build "$build" --out "$build/link-lab/blackout-short"
  else
    echo "link lab: its link is not as set (above), so its runs are skipped"
  fi
fi
echo "load average (1, 5, 15 min) after: $(cut -d' ' -f1-3 /proc/loadavg)"
