#!/usr/bin/env bash
# Benchmark of the dictation road, run by hand: the real pellwick-dictate on the display, D-Bus
# session and window manager that with_display.sh starts, the test microphone playing a short
# sentence, the OpenAI stand-in answering at once, another process's GTK entry focused. Runs COUNT
# dictations (hold mode, keys sent through XTest) in one program run and prints, per stage of the
# latency trace and for the application's own share (stop to insertion less the cloud request), p50
# and p95 in ms, then key release → text in the entry by the entry's own clock, and the floating
# panel's native "panel_listening" mark → its page's "panel_listening_painted" report (each
# dictation's trace, kept in State/last-delivery.json), with the load.
# Usage: with_display.sh road_bench.sh PROGRAM TEXT_ENTRY STAND_IN [COUNT]
# With ROAD_BENCH_LOGS set to a folder, the program's and the entry's output and latency.json are
# kept there.
set -euo pipefail
program=$(realpath "$1")
target=$(realpath "$2")
stand_in=$(realpath "$3")
count=${4:-30}
here=$(cd "$(dirname "$0")" && pwd)

sentence="Send the report today."
transcript="Send the report today."
key="sk-bench-$$"
model="gpt-4o-transcribe"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [[ -n "${ROAD_BENCH_LOGS:-}" ]]; then
    mkdir -p "$ROAD_BENCH_LOGS"
    cp "$work"/*.out "$work"/*.err "$work/root/Data/latency.json" "$work/root/State/last-delivery.json" \
      "$ROAD_BENCH_LOGS"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/harness.sh"

bus_home "$work/home"
speak "$sentence" "$work/speech.wav"
speech_seconds=$(soxi -D "$work/speech.wav")

start_stand_in "$stand_in" "$key" "$transcript"
start_paste_target "$target" stamped

root="$work/root"
dictation_root "$root" "$model"
PZ_TEST_PAGE_SCRIPT="$here/dictation_probe.js" PZ_TEST_MICROPHONE_WAV="$work/speech.wav" \
  QUILLO_OPENAI_BASE_URL="$base_url" OPENAI_API_KEY="$key" \
  "$program" --user-root "$root" > "$work/app.out" 2> "$work/app.err" &
pids+=("$!")
wait_line "$work/app.err" '"key":"ready"' 60
wait_line "$work/app.err" 'key hook: watching the keyboard' 30
wait_line "$work/app.err" "dictation: the session page's first state arrived" 30

: > "$work/releases"
: > "$work/panel"
delivered="$root/State/last-delivery.json"
for i in $(seq "$count"); do
  xdotool windowactivate --sync "$target_window"
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool keydown ctrl+shift+space
  wait_count "$work/app.err" "$i" '"key":"owner","value":{"state":"capturing"' 15
  sleep "$(awk -v s="$speech_seconds" 'BEGIN { print s + 0.4 }')"
  xdotool keyup space keyup shift keyup ctrl
  echo "$(($(date +%s%N) / 1000))" >> "$work/releases"
  wait_count "$work/target.out" "$i" "^at [0-9]* $transcript\$" 30
  wait_count "$work/app.err" "$i" '"key":"owner","value":{"state":"success"' 30
  # This dictation's trace: the record of a recording not seen before.
  for _ in $(seq 100); do
    line=$(python3 - "$delivered" "$work/panel" <<'PY' 2>/dev/null || true
import json, sys
record = json.load(open(sys.argv[1]))
trace = record.get("stages") or {}
seen = {l.split()[0] for l in open(sys.argv[2])}
marks = {e["stage"]: e["elapsed_ms"] for e in trace.get("events", [])}
if trace.get("recording_id") not in seen and "panel_listening" in marks and "panel_listening_painted" in marks:
    print(trace["recording_id"], marks["panel_listening_painted"] - marks["panel_listening"])
PY
)
    [[ -n "$line" ]] && break
    sleep 0.1
  done
  [[ -n "$line" ]] || fail "dictation $i left no panel marks in $delivered: $(cat "$delivered" 2>&1)"
  echo "$line" >> "$work/panel"
  # The panel's notice and the clipboard's restoring settle before the next dictation.
  sleep 1.2
done

latency="$root/Data/latency.json"
for _ in $(seq 100); do
  [[ $(python3 -c 'import json,sys; print(sum(1 for r in json.load(open(sys.argv[1]))["records"] if r["outcome"] == "succeeded" and "stop_to_insertion" in r["stages_ms"]))' "$latency" 2>/dev/null || echo 0) -ge $count ]] && break
  sleep 0.1
done
python3 - "$latency" "$work/releases" "$work/target.out" "$transcript" "$count" "$work/panel" <<'PY'
import json, os, sys
latency, releases, target, transcript, count, panel = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
def pct(values, p):
    values = sorted(values)
    return values[max(0, -(-len(values) * p // 100) - 1)]  # nearest rank
records = [r for r in json.load(open(latency))["records"] if r["outcome"] == "succeeded" and "stop_to_insertion" in r["stages_ms"]]
stages = {}
for r in records:
    for name, ms in r["stages_ms"].items():
        stages.setdefault(name, []).append(ms)
    stages.setdefault("(application's share: stop_to_insertion - cloud_request)", []).append(
        r["stages_ms"]["stop_to_insertion"] - r["stages_ms"].get("cloud_request", 0))
print(f"{len(records)} dictations; load {' '.join(os.getloadavg().__repr__().strip('()').split(', '))}")
print(f"{'stage':60} {'p50 ms':>8} {'p95 ms':>8} {'max ms':>8}")
for name in sorted(stages):
    v = stages[name]
    print(f"{name:60} {pct(v, 50):8} {pct(v, 95):8} {max(v):8}")
released = [int(line) for line in open(releases)]
arrived = [int(line.split()[1]) for line in open(target) if line.startswith("at ") and line.rstrip("\n").endswith(" " + transcript)]
trip = [(a - r) / 1000 for r, a in zip(released, arrived)]
if trip:
    print(f"{'key release -> text in the entry (entry clock)':60} {pct(trip, 50):8.1f} {pct(trip, 95):8.1f} {max(trip):8.1f}")
painted = [int(line.split()[1]) for line in open(panel)]
if painted:
    print(f"{'panel_listening -> panel_listening_painted':60} {pct(painted, 50):8} {pct(painted, 95):8} {max(painted):8}")
PY
