#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
# Runs every benchmark program of a benchmark build, one after another, and
# as root the link lab's short forms, whose runs go to OUT_DIR/link-lab/.
# Usage: run-benchmarks.sh BUILD_DIR OUT_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: run-benchmarks.sh BUILD_DIR OUT_DIR" >&2
  exit 2
fi
build=$1
mkdir -p "$2"
out_dir=$(cd "$2" && pwd)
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

# The link lab's short forms: the visit (kivora-check visit against
# kivora-facility) and the fixed-rate anchor on the steps profile, the visit
# on delay and jitter, on a blackout, on a phone's cell link and on a home
# Wi-Fi with drops, and ten minutes of the whole client
# (kivora-video) with its memory sampled every minute.
echo "== link lab, short forms"
if [ "$(id -u)" -ne 0 ]; then
  echo "link lab: skipped (it needs root for its network namespaces, taps and nftables rules)"
else
  lab="$(dirname "$0")/../tools/link-lab/link-lab"
  out="$out_dir/link-lab"
  # The lab's own link first: rates, delays, loss and a blackout as set.
  if "$lab" check; then
    "$lab" run --profile steps-short --subjects visit,anchor --build "$build" --out "$out/steps-short"
    "$lab" run --profile delay-jitter-short --subjects visit --build "$build" --out "$out/delay-jitter-short"
    "$lab" run --profile blackout-short --subjects visit --build "$build" --out "$out/blackout-short"
    "$lab" run --profile phone-cell-short --subjects visit --build "$build" --out "$out/phone-cell-short"
    "$lab" run --profile home-wifi-short --subjects visit --build "$build" --out "$out/home-wifi-short"
    "$lab" run --profile steps-short --subjects client --loop 600 --build "$build" --out "$out/client-10min"
  else
    echo "link lab: its link is not as set (above), so its runs are skipped"
  fi
fi
echo "load average (1, 5, 15 min) after: $(cut -d' ' -f1-3 /proc/loadavg)"
