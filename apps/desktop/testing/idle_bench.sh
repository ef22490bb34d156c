#!/usr/bin/env bash
# Benchmark of the idle program, run by hand: the real pellwick-dictate on the display, D-Bus session
# and window manager that with_display.sh starts, on a fresh root past its guide, left alone. Once
# the session page's first state has arrived it waits SETTLE seconds (60 by default), then takes the
# CPU of the whole process tree (the program and its WebKit processes) over SECONDS_IDLE seconds (60),
# and prints it as % of one core with the share of every thread that used any. Then the same of
# webkit_floor (one window, one WebKit view, a page of a few bytes): the floor on this machine in
# the same run. Ends with the machine's load.
# Usage: with_display.sh idle_bench.sh PROGRAM WEBKIT_FLOOR
set -euo pipefail
program=$(realpath "$1")
floor=$(realpath "$2")
settle=${SETTLE:-60}
span=${SECONDS_IDLE:-60}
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

# One line per thread of the process tree of $1 (the benchmark's own shells left out):
# "PROCESS/THREAD[TID] TICKS", ticks being the thread's user and system time.
threads() {
  python3 - "$1" <<'PY'
import os, sys
def stat(path):
    text = open(path).read()
    name = text[text.index('(') + 1:text.rindex(')')].replace(' ', '_')
    fields = text[text.rindex(')') + 2:].split()
    return name, int(fields[1]), int(fields[11]) + int(fields[12])  # ppid, utime + stime
children = {}
for entry in os.listdir('/proc'):
    if entry.isdigit():
        try:
            children.setdefault(stat(f'/proc/{entry}/stat')[1], []).append(int(entry))
        except (OSError, ValueError):
            pass
pending = [int(sys.argv[1])]
while pending:
    pid = pending.pop()
    pending += children.get(pid, [])
    try:
        process = stat(f'/proc/{pid}/stat')[0]
        if process == 'bash':
            continue
        for tid in os.listdir(f'/proc/{pid}/task'):
            thread, _, ticks = stat(f'/proc/{pid}/task/{tid}/stat')
            print(f'{process}/{thread}[{tid}] {ticks}')
    except (OSError, ValueError):
        pass
PY
}

# Starts $@ on a fresh root, waits for $ready_line on its error output, lets it settle, and prints
# its tree's CPU over the span under the label $label, the busiest threads first.
measure() {
  local root="$work/root-$RANDOM"
  mkdir -p "$root/State"
  printf '{"completed_version":1}' > "$root/State/onboarding.json"
  : > "$work/err"
  "$@" --user-root "$root" > /dev/null 2> "$work/err" &
  app=$!
  wait_line "$work/err" "$ready_line"
  sleep "$settle"
  threads "$app" | sort > "$work/before"
  sleep "$span"
  threads "$app" | sort > "$work/after"
  python3 - "$work/before" "$work/after" "$(getconf CLK_TCK)" "$span" "$label" <<'PY'
import sys
def read(path):
    out = {}
    for line in open(path):
        name, ticks = line.rsplit(' ', 1)
        out[name] = int(ticks)
    return out
before, after = read(sys.argv[1]), read(sys.argv[2])
hz, span, label = int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
used = {name: ticks - before.get(name, 0) for name, ticks in after.items()}
total = sum(used.values())
share = lambda ticks: 100.0 * ticks / hz / span
print(f"{label}: {share(total):.2f} % of a core over {span:.0f} s idle ({len(after)} threads)")
for name, ticks in sorted(used.items(), key=lambda kv: -kv[1]):
    if ticks > 0:
        print(f"    {share(ticks):6.2f} %  {name}")
PY
  kill -TERM "$app"
  wait "$app" || true
  app=""
}

ready_line="dictation: the session page's first state arrived"
label="pellwick-dictate, Home"
measure "$program"
ready_line="floor: page ready"
label="floor, one WebKit view"
measure "$floor"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
