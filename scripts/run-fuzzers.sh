#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
# Runs every fuzz target of a fuzz build for a bounded time each, JOBS
# targets at a time, then prints one line per target: executions, executions
# per second and libFuzzer's coverage figures.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS [JOBS]
set -euo pipefail
build=$1
seconds=$2
jobs=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)

if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "run-fuzzers: JOBS must be a positive number, not '$jobs'" >&2
  exit 2
fi

# Allocation and free stacks are cut to two frames: recording thirty frames at
# every allocation costs a fifth of the executions of the string-heavy
# targets. Replaying an artifact without these options gives the full report.
asan_options_given=${ASAN_OPTIONS+yes}
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=2}

# The two XML targets build and free a Qt XML reader for each document (some
# two dozen blocks), and Qt 6.4's reader takes a fresh block for its text at
# every token: some 40 KB taken and freed per input. They run with a
# quarantine of 1 MB of freed memory in place of the sanitizer's default
# 256 MB, which stays within a core's cache: twelve targets side by side, they
# ran a quarter (wsdl_reader) and four fifths (soap_reply) more inputs than
# with 16 MB, which had run a third more than 256 MB. 1 MB still holds the freed
# blocks of the last two dozen inputs, so a use after free within an input is
# still caught; replaying an input without these options uses the default.
# The other targets keep the default: side by side, some ran faster with it
# and some slower.
# media_bodies keeps its decoders, and what they hold, across inputs: with
# 64 MB it ran as fast as with the default, and the process stayed a quarter
# smaller; with 16 MB or 1 MB it ran no faster.
# The settings service's request reader (Qt's XML reader again) and its visit
# file (JSON, then XML replies written from it) are as allocation-heavy: with
# 1 MB they ran four fifths (service_call) and three fifths (visit_file) more
# inputs than with the default, each alone for 30 s.
# server_calls (a media component with its streams, coders and sockets) ran
# a quarter to a third more inputs with 16 MB than with the default, side by
# side for 90 s and 120 s, in half the memory; 64 MB and 1 MB ran no faster
# than the default.
declare -A asan_extra=([wsdl_reader]=quarantine_size_mb=1 [soap_reply]=quarantine_size_mb=1
                       [service_call]=quarantine_size_mb=1 [visit_file]=quarantine_size_mb=1
                       [media_bodies]=quarantine_size_mb=64 [server_calls]=quarantine_size_mb=16)

# The longest input of a target whose longer inputs reach no further and only
# cost time (libFuzzer's default: 4096 bytes, or the longest seed). No branch
# of the launch URI parser depends on a length below its 64 KiB limit; the
# longest path, sorting more than 16 password spans, needs some 300
# characters. An AMF0 command reaches every value type and its nesting limit
# well within 2 KiB. The build configuration is read line by line, and a few
# lines of key=value (with "\:", carriage returns and comments) take every
# branch of its reader within 256 bytes. An operator's command is a line of a
# few words, and a script takes every branch of its reader, the sorting of its
# entries included, with some forty entries (a seed has forty, out of order)
# in well under 2 KiB; the 4096-character cap of a command line lies beyond
# libFuzzer's default of 4096 bytes either way. The facility's standard input
# skips a line past 8192 bytes: 10000 bytes hold one such line and the next.
declare -A max_len=([config_loader]=256 [facility_input]=2048 [launch_uri]=512 [line_reader]=1024 [rtmp_command]=2048)

# Further options of one target.
# media_bodies keeps its decoders across inputs, so an input that grows their
# state looks like a leak to libFuzzer, which then replays it under
# LeakSanitizer: 1000 times before it stops on its own, the first 40 s of a
# run at a third of the speed. LeakSanitizer still checks at the end.
# server_calls keeps a connected media component across inputs, with its
# streams, coders and sockets: the same false leaks, and LeakSanitizer's
# pass over a heap of that size at each of them.
declare -A extra_options=([media_bodies]="-detect_leaks=0" [server_calls]="-detect_leaks=0")

# Processes that fuzz one target side by side, sharing its corpus (each picks
# up what the others add, as libFuzzer reloads the corpus folder every
# second). server_calls drives a whole media component over loopback
# sockets, about 1.2 ms an input, so one process runs some 800 inputs a
# second; three of them reach past two million inputs in 900 s. Executions
# and executions per second are then the sums, coverage the highest.
declare -A workers=([server_calls]=3)

# Runs one target; its log is $build/fuzz-NAME.log, its exit status $build/fuzz-NAME.status.
# The target's own output (decoder complaints, warnings) is dropped; libFuzzer's
# and the sanitizers' reports stay.
run_target() {
  local target=$1 name=$2
  local seeds="$root/fuzz/corpus/$name"
  local work="$build/fuzz-corpus/$name"
  mkdir -p "$work" "$seeds"
  local status=0 options=()
  if [ -n "${max_len[$name]:-}" ]; then
    options+=(-max_len="${max_len[$name]}")
  fi
  if [ -n "${extra_options[$name]:-}" ]; then
    read -ra extra <<<"${extra_options[$name]}"
    options+=("${extra[@]}")
  fi
  local asan=$ASAN_OPTIONS
  if [ -z "$asan_options_given" ] && [ -n "${asan_extra[$name]:-}" ]; then
    asan="$asan:${asan_extra[$name]}"
  fi
  local count=${workers[$name]:-1} pids=() k
  rm -f "$build/fuzz-$name".*.log
  for ((k = 1; k <= count; k++)); do
    local log="$build/fuzz-$name.log"
    [ "$count" = 1 ] || log="$build/fuzz-$name.$k.log"
    ASAN_OPTIONS=$asan "$target" "${options[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=3 \
      -artifact_prefix="$build/fuzz-artifacts-$name-" "$work" "$seeds" >"$log" 2>&1 &
    pids+=($!)
  done
  for k in "${pids[@]}"; do
    wait "$k" || status=$?
  done
  echo "$status" >"$build/fuzz-$name.status"
}

# The logs of a target's processes: one, or one a worker.
target_logs() {
  local name=$1
  if [ -n "${workers[$name]:-}" ] && [ "${workers[$name]}" != 1 ]; then
    ls "$build/fuzz-$name".*.log 2>/dev/null
  else
    echo "$build/fuzz-$name.log"
  fi
}

names=()
for target in "$build"/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  name=${name#fuzz_}
  names+=("$name")
  rm -f "$build/fuzz-$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  echo "== $name: ${seconds}s"
  run_target "$target" "$name" &
done
wait

status=0
printf '%-16s %12s %9s %7s %8s  %s\n' target executions exec/s cov ft result
for name in "${names[@]}"; do
  rc=$(cat "$build/fuzz-$name.status" 2>/dev/null || echo 1)
  execs="" rate="" cov="" ft=""
  while read -r log; do
    [ -f "$log" ] || continue
    e=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    r=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    c=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    f=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    [ -z "$e" ] || execs=$((${execs:-0} + e))
    [ -z "$r" ] || rate=$((${rate:-0} + r))
    [ -z "$c" ] || [ "$c" -le "${cov:-0}" ] || cov=$c
    [ -z "$f" ] || [ "$f" -le "${ft:-0}" ] || ft=$f
  done < <(target_logs "$name")
  log=$(target_logs "$name" | head -n 1)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAULT (exit $rc): see $log and $build/fuzz-artifacts-$name-*"
    status=1
  fi
  printf '%-16s %12s %9s %7s %8s  %s\n' "$name" "${execs:--}" "${rate:--}" "${cov:--}" "${ft:--}" "$result"
done
for name in "${names[@]}"; do
  if [ "$(cat "$build/fuzz-$name.status" 2>/dev/null || echo 1)" != 0 ]; then
    while read -r log; do
      echo "!! $name found a fault; the end of $log:"
      tail -n 30 "$log"
    done < <(target_logs "$name")
  fi
done
[ ${#names[@]} -gt 0 ] || echo "no fuzz targets built"
exit $status
