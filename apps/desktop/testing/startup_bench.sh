#!/usr/bin/env bash
# Benchmark of the start, run by hand: the real pellwick-dictate on the display, D-Bus session and
# window manager that with_display.sh starts, RUNS times on a fresh data root and RUNS times on a
# root holding 1,000 finished recordings with their transcripts (probe_fixture ROOT 1000). Prints,
# for each root, p50 and p95 of exec → main window mapped and exec → page ready (the session page's
# first state reached the native side), then, once per root, the whole process tree's memory 30 s
# after the page was ready (RSS and PSS from smaps_rollup: the program and its WebKit processes)
# and its CPU over the following 30 s, with the machine's load.
# Given webkit_floor, it then measures the same of the floor on this machine: a window with one
# WebKit view and a page of a few bytes (mapped, ready, idle memory and CPU), and a window with a
# label and no WebKit (mapped), and the time of one strict-durability IndexedDB write of its page.
# The window is found by polling xdotool every 10 ms: a mapping is seen up to about 15 ms late.
# Usage: with_display.sh startup_bench.sh PROGRAM PROBE_FIXTURE [RUNS [WEBKIT_FLOOR]]
set -euo pipefail
program=$(realpath "$1")
fixture=$(realpath "$2")
runs=${3:-10}
floor=${4:+$(realpath "$4")}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
app=""
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/harness.sh"
bus_home "$work/home"

echo "writing 1,000 recordings (their stores sync every file; this takes a while)"
"$fixture" "$work/history-template" 1000 > /dev/null

now_ms() { local t=$EPOCHREALTIME; echo $(( ${t/./} / 1000 )); }

# Every process below $1, itself included.
tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do tree "$child"; done
}

# Starts $run (with its arguments) on root $1, waits for a visible window titled $title and, unless
# $ready_line is empty, for that line on its error output; sets $app and the two times in ms after
# exec: $mapped and $ready.
run=("$program")
title='^Pellwick Ziduvid$'
ready_line="dictation: the session page's first state arrived"
start() {
  local root=$1 began
  : > "$work/err"
  began=$(now_ms)
  "${run[@]}" --user-root "$root" > /dev/null 2> >(while IFS= read -r line; do
      printf '%s %s\n' "$EPOCHREALTIME" "$line"
    done > "$work/err") &
  app=$!
  mapped=""
  while [[ -z "$mapped" ]]; do
    if xdotool search --onlyvisible --name "$title" > /dev/null 2>&1; then mapped=$(( $(now_ms) - began )); fi
    (( $(now_ms) - began < 60000 )) || fail "no window matching $title within 60 s"
    sleep 0.01
  done
  ready=""
  [[ -n "$ready_line" ]] || return 0
  wait_line "$work/err" "$ready_line" 60
  local at
  at=$(grep -m1 "$ready_line" "$work/err" | cut -d' ' -f1)
  ready=$(( ${at/./} / 1000 - began ))
}

stop() {
  kill -TERM "$app"
  wait "$app" || true
  app=""
}

percentiles() {  # $1: file of numbers; prints "p50 X ms, p95 Y ms"
  sort -n "$1" | awk '{v[NR]=$1} END {
    p50=v[int(0.5*NR+0.999)]; p95=v[int(0.95*NR+0.999)]; printf "p50 %d ms, p95 %d ms", p50, p95 }'
}

cpu_ticks() {  # utime + stime of every process in the tree of $1
  local total=0 pid fields
  for pid in $(tree "$1"); do
    [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" != bash ]] || continue
    fields=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
    total=$(( total + $(awk '{print $12 + $13}' <<< "$fields") ))
  done
  echo "$total"
}

# Runs $runs starts of $run on fresh roots (a copy of the history template when $1 is "history")
# and prints them under the label $2; then, unless $3 is "no-idle", one more start's idle memory and CPU.
measure() {
  local kind=$1 label=$2 i root
  : > "$work/mapped"
  : > "$work/ready"
  for i in $(seq "$runs"); do
    root="$work/root-$kind-$i"
    [[ $kind == history ]] && cp -a "$work/history-template" "$root"
    start "$root"
    echo "$mapped" >> "$work/mapped"
    [[ -z "$ready" ]] || echo "$ready" >> "$work/ready"
    stop
    rm -rf "$root"
  done
  local line="$label, $runs starts: window mapped $(percentiles "$work/mapped")"
  [[ -s "$work/ready" ]] && line+="; page ready $(percentiles "$work/ready")"
  echo "$line"
  [[ "${3:-}" != no-idle ]] || return 0

  root="$work/root-$kind-idle"
  [[ $kind == history ]] && cp -a "$work/history-template" "$root"
  start "$root"
  sleep 30
  local rss=0 pss=0 names="" pid ticks used hz
  for pid in $(tree "$app"); do
    # The line reader of the program's error output is the benchmark's, not the program's.
    [[ -r "/proc/$pid/smaps_rollup" && "$(cat "/proc/$pid/comm")" != bash ]] || continue
    names+=" $(cat "/proc/$pid/comm")"
    rss=$(( rss + $(awk '/^Rss:/{print $2}' "/proc/$pid/smaps_rollup") ))
    pss=$(( pss + $(awk '/^Pss:/{print $2}' "/proc/$pid/smaps_rollup") ))
  done
  ticks=$(cpu_ticks "$app")
  sleep 30
  used=$(( $(cpu_ticks "$app") - ticks ))
  hz=$(getconf CLK_TCK)
  echo "$label, idle 30 s after ready:$names: RSS $((rss / 1024)) MB, PSS $((pss / 1024)) MB;" \
    "CPU over the next 30 s $(awk -v u="$used" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * u / hz / 30 }') % of a core"
  stop
}

measure fresh "fresh root"
measure history "history root"
if [[ -n "$floor" ]]; then
  run=("$floor")
  title='^Floor$'
  ready_line="floor: page ready"
  measure fresh "floor, one WebKit view"
  run=("$floor" --no-web)
  ready_line=""
  measure fresh "floor, GTK window without WebKit" no-idle
  timeout 120 "$floor" --user-root "$work/root-writes" --store-writes 50 2>&1 | grep '^floor: ' | grep -v 'page ready' ||
    fail "the floor's writes gave no figure"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
