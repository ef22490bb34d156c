#!/usr/bin/env bash
# Benchmark of the dictation road, run by hand: the real pellwick-dictate on the display, D-Bus
# session and window manager that with_display.sh starts, the test microphone playing a short
# sentence, the OpenAI stand-in answering at once, another process's GTK entry focused. Runs COUNT
# dictations (hold mode, keys sent through XTest) in one program run and prints, per stage of the
# latency trace and for the application's own share (stop to insertion less the cloud request), p50
# and p95 in ms, then key release → text in the entry by the entry's own clock, and the floating
# panel's native "panel_listening" mark → its page's "panel_listening_painted" report (each
# dictation's trace, kept in State/last-delivery.json), with the load, and the program's resident
# size after the first dictation, the twentieth and the last.
# Usage: with_display.sh road_bench.sh PROGRAM TEXT_ENTRY STAND_IN [COUNT]
# With ROAD_BENCH_LOGS set to a folder, the program's and the entry's output and latency.json are
# kept there. With ROAD_BENCH_BUSY=N, N busy loops run beside it on the cores it may use (run it
# under `taskset -c 0,1` to put them on the program's two cores). With ROAD_BENCH_END_PANEL_EVERY=N,
# the floating panel's page ends its own web process in dictation 3 and every N dictations after
# it, in turn while the key is held and just after its release (road_panel_probe.js; such a
# dictation is held 4 s longer, which is how the page knows it), and the benchmark then also checks
# that the panel came back each time and prints the watchdog's recoveries with their reasons.
# With ROAD_BENCH_START=button, each dictation is instead started and stopped by clicking the main
# window's Record button on Home where its page says the button is (road_button_probe.js); such a
# dictation is copied, not pasted (the window focused at its start is the program's own, which
# delivery never pastes into), so its transcript is checked on its Home row and its delivery record,
# and release → success is the second click → the page seeing success, by the page's clock.
# Either way it checks, once all are delivered, that the stand-in got one request per dictation and
# that every recording has exactly one job.
set -euo pipefail
program=$(realpath "$1")
target=$(realpath "$2")
stand_in=$(realpath "$3")
count=${4:-30}
here=$(cd "$(dirname "$0")" && pwd)
busy=${ROAD_BENCH_BUSY:-0}
end_every=${ROAD_BENCH_END_PANEL_EVERY:-0}
start_by=${ROAD_BENCH_START:-key}
[[ $start_by == key || $start_by == button ]] || { echo "ROAD_BENCH_START is key or button" >&2; exit 2; }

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
      "$work/root/State/panel-diagnostics.json" "$ROAD_BENCH_LOGS"/ 2>/dev/null || true
    # An interrupted recording is read from its own files (record, journal, audio).
    cp -r "$work/root/Data/native-recordings" "$ROAD_BENCH_LOGS"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/harness.sh"

busy_loops "$busy"
bus_home "$work/home"
speak "$sentence" "$work/speech.wav"
speech_seconds=$(soxi -D "$work/speech.wav")

start_stand_in "$stand_in" "$key" "$transcript"
start_paste_target "$target" stamped

root="$work/root"
dictation_root "$root" "$model"
{
  cat "$here/dictation_probe.js"
  (( end_every == 0 )) || cat "$here/road_panel_probe.js"
  [[ $start_by != button ]] || cat "$here/road_button_probe.js"
} > "$work/probe.js"
PZ_TEST_PAGE_SCRIPT="$work/probe.js" PZ_TEST_MICROPHONE_WAV="$work/speech.wav" \
  QUILLO_OPENAI_BASE_URL="$base_url" OPENAI_API_KEY="$key" \
  "$program" --user-root "$root" > "$work/app.out" 2> "$work/app.err" &
pids+=("$!")
app_pid=$!
# The program's resident size in KiB once dictation $1 has settled, one line a dictation.
note_resident() { echo "$1 $(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")" >> "$work/resident"; }
wait_line "$work/app.err" '"key":"ready"' 60
wait_line "$work/app.err" 'key hook: watching the keyboard' 30
wait_line "$work/app.err" "dictation: the session page's first state arrived" 30

: > "$work/releases"
: > "$work/panel"
delivered="$root/State/last-delivery.json"

# Clicks the Record button where the page last said it is with one of the titles $1 (separated by
# "|"), said after the $2-th line matching $3 in the program's output (so after the state it waits
# for). A dictation that the owner ended in error or canceled meanwhile fails the benchmark, with
# the owner's report: the button is no longer what the click means to press. Sets $clicked_at (µs)
# just before the click is sent: taken after it, it would also count xdotool's own exit, which on
# an idle machine is longer than the whole road from the click to success.
click_record() {
  local at
  at=$(python3 - "$work/app.err" "$1" "$2" "$3" <<'PY'
import json, sys, time
log, title, after, marker = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
ended = ('"key":"owner","value":{"state":"error"', '"key":"owner","value":{"state":"canceled"')
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    seen, last = 0, None
    for line in open(log, errors="replace"):
        if marker in line:
            seen += 1
            continue
        if seen < after:
            continue
        if any(e in line for e in ended):
            print("the owner ended the dictation: " + line[line.find("PZTEST "):].strip())
            sys.exit(3)
        at = line.find("PZTEST ")
        if at >= 0 and '"key":"record_at"' in line:
            try:
                last = json.JSONDecoder().raw_decode(line, at + len("PZTEST "))[0]["value"]
            except ValueError:
                pass
    if seen >= after and last is not None and last["title"] in title.split("|"):
        print(last["x"], last["y"])
        sys.exit(0)
    time.sleep(0.05)
print(f"no Record button titled '{title}' said within 60 s")
sys.exit(3)
PY
) || fail "dictation $i: $at"
  clicked_at=$(($(date +%s%N) / 1000))
  # shellcheck disable=SC2086  # "x y"
  xdotool mousemove --window "$main_window" $at click 1
}
if [[ $start_by == button ]]; then
  main_window=$(xdotool search --onlyvisible --name '^Pellwick Ziduvid$' | head -1)
  [[ -n "$main_window" ]] || fail "no visible main window"
fi

for i in $(seq "$count"); do
  if [[ $start_by == button ]]; then
    xdotool windowactivate --sync "$main_window"
    # A root with no dictation yet shows Home's first-use hero in place of the dock, whose button
    # starts the same recorder.
    click_record "Start dictation|Try a dictation here" "$((i - 1))" '"key":"owner","value":{"state":"success"'
    for _ in $(seq 1200); do
      (( $(grep -c '"key":"owner","value":{"state":"capturing"' "$work/app.err") >= i )) && break
      sleep 0.05
    done
    if (( $(grep -c '"key":"owner","value":{"state":"capturing"' "$work/app.err") < i )); then
      # What the click met: the screen, the window under the pointer, and the page's own reports.
      if [[ -n "${ROAD_BENCH_LOGS:-}" ]]; then
        mkdir -p "$ROAD_BENCH_LOGS"
        ffmpeg -loglevel error -y -f x11grab -video_size 1280x900 -i "$DISPLAY" -frames:v 1 "$ROAD_BENCH_LOGS/start-$i.png" || true
      fi
      eval "$(xdotool getmouselocation --shell)"
      echo "the pointer at $X,$Y over window $WINDOW ($(xdotool getwindowname "$WINDOW" 2>&1)); the main window:" \
        "$(xdotool getwindowgeometry "$main_window" | tr '\n' ' ')" >&2
      grep -e '"key":"click"' -e '"key":"alert"' "$work/app.err" | tail -n 4 >&2
      fail "dictation $i: the click on Record started nothing within 60 s"
    fi
    sleep "$(awk -v s="$speech_seconds" 'BEGIN { print s + 0.4 }')"
    click_record "Stop and transcribe" "$i" '"key":"owner","value":{"state":"capturing"'
    echo "$clicked_at" >> "$work/releases"
    # The text is copied, not pasted, so it is read where this window shows it: its Home row.
    for _ in $(seq 1500); do
      (( $(grep -c '"key":"button_done"' "$work/app.err") >= i )) && break
      ended=$(grep -m1 -e '"key":"owner","value":{"state":"error"' -e '"key":"owner","value":{"state":"canceled"' \
        "$work/app.err") && fail "dictation $i: the owner ended it: ${ended#*PZTEST }"
      sleep 0.05
    done
    (( $(grep -c '"key":"button_done"' "$work/app.err") >= i )) || fail "dictation $i did not succeed within 75 s"
    line=$(python3 - "$work/app.err" "$i" "$transcript" "$delivered" <<'PY'
import json, sys, time
log, i, transcript, delivered = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
done = []
for line in open(log, errors="replace"):
    at = line.find("PZTEST ")
    if at >= 0 and '"key":"button_done"' in line:
        done.append(json.JSONDecoder().raw_decode(line, at + len("PZTEST "))[0]["value"])
report = done[i - 1]
if report["text"] != transcript:
    print(f"its Home row says {report['text']!r}")
    sys.exit(3)
# Its delivery: the record of this dictation, written once the copy is made.
for _ in range(100):
    try:
        record = json.load(open(delivered))
    except (OSError, ValueError):
        record = {}
    trace = record.get("stages") or {}
    if trace.get("recording_id") == report["session_id"]:
        break
    time.sleep(0.1)
else:
    print(f"no delivery record of {report['session_id']}: {record}")
    sys.exit(3)
if not record.get("copied"):
    print(f"its delivery copied nothing: {record.get('message')!r}")
    sys.exit(3)
marks = {e["stage"]: e["elapsed_ms"] for e in trace.get("events", [])}
painted = marks.get("panel_listening_painted", marks.get("panel_listening", 0)) - marks.get("panel_listening", 0)
print(report["session_id"], report["at"], painted if "panel_listening" in marks and "panel_listening_painted" in marks else "-",
      record.get("pasted"), record.get("message"), sep="\t")
PY
) || fail "dictation $i: $line"
    echo "$line" >> "$work/button"
    sleep 1.2
    note_resident "$i"
    continue
  fi
  xdotool windowactivate --sync "$target_window"
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool keydown ctrl+shift+space
  wait_count "$work/app.err" "$i" '"key":"owner","value":{"state":"capturing"' 60
  longer=0
  (( end_every > 0 && i >= 3 && (i - 3) % end_every == 0 )) && longer=4
  sleep "$(awk -v s="$speech_seconds" -v l="$longer" 'BEGIN { print s + 0.4 + l }')"
  xdotool keyup space keyup shift keyup ctrl
  echo "$(($(date +%s%N) / 1000))" >> "$work/releases"
  wait_count "$work/target.out" "$i" "^at [0-9]* $transcript\$" 60
  wait_count "$work/app.err" "$i" '"key":"owner","value":{"state":"success"' 60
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
  # A panel whose page was ended in this dictation may never paint it.
  if [[ -n "$line" ]]; then
    echo "$line" >> "$work/panel"
  elif (( end_every == 0 )); then
    fail "dictation $i left no panel marks in $delivered: $(cat "$delivered" 2>&1)"
  fi
  # The panel's notice and the clipboard's restoring settle before the next dictation.
  sleep 1.2
  note_resident "$i"
done
# What the program holds after the first dictation, after the twentieth and after the last: the
# growth past the twentieth is what dictating keeps.
awk -v count="$count" '
  { kib[$1] = $2 }
  END {
    printf "program resident size: %.1f MiB after dictation 1", kib[1] / 1024
    if (count >= 20) printf ", %.1f after 20", kib[20] / 1024
    printf ", %.1f after %d", kib[count] / 1024, count
    if (count > 20) printf "; growth after the first 20: %.2f MiB", (kib[count] - kib[20]) / 1024
    printf "\n"
  }' "$work/resident"

latency="$root/Data/latency.json"
# A copied dictation has no insertion stages: its record is whole once it has raw_availability.
[[ $start_by == button ]] && whole=raw_availability || whole=stop_to_insertion
for _ in $(seq 100); do
  [[ $(python3 -c 'import json,sys; print(sum(1 for r in json.load(open(sys.argv[1]))["records"] if r["outcome"] == "succeeded" and sys.argv[2] in r["stages_ms"]))' "$latency" "$whole" 2>/dev/null || echo 0) -ge $count ]] && break
  sleep 0.1
done
touch "$work/button"
python3 - "$latency" "$work/releases" "$work/target.out" "$transcript" "$count" "$work/panel" "$whole" "$work/button" <<'PY'
import collections, json, os, sys
latency, releases, target, transcript, count, panel, whole, button = sys.argv[1:9]
count = int(count)
def pct(values, p):
    values = sorted(values)
    return values[max(0, -(-len(values) * p // 100) - 1)]  # nearest rank
records = [r for r in json.load(open(latency))["records"] if r["outcome"] == "succeeded" and whole in r["stages_ms"]]
stages = {}
for r in records:
    for name, ms in r["stages_ms"].items():
        stages.setdefault(name, []).append(ms)
    if "stop_to_insertion" in r["stages_ms"]:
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
clicked = [line.rstrip("\n").split("\t") for line in open(button)]
trip = [int(c[1]) - r / 1000 for r, c in zip(released, clicked)]
if trip:
    print(f"{'second click -> success seen by the page (page clock)':60} {pct(trip, 50):8.1f} {pct(trip, 95):8.1f} {max(trip):8.1f}")
    painted = [int(c[2]) for c in clicked if c[2] != "-"]
    outcomes = collections.Counter((c[3], c[4]) for c in clicked)
    print(f"panel marks in {len(painted)} of {len(clicked)} dictations; deliveries: "
          + "; ".join(f"{n} x pasted {p}, {m!r}" for (p, m), n in sorted(outcomes.items())))
    if painted:
        print(f"{'panel_listening -> panel_listening_painted':60} {pct(painted, 50):8} {pct(painted, 95):8} {max(painted):8}")
painted = [int(line.split()[1]) for line in open(panel)]
if painted:
    print(f"{'panel_listening -> panel_listening_painted':60} {pct(painted, 50):8} {pct(painted, 95):8} {max(painted):8}")
PY

# ---- one request and one job per dictation; the panel back after each end of its page ----
kill -TERM "$stand_in_pid"
wait "$stand_in_pid" || true
requests=$(sed -n 's/^requests //p' "$work/stand-in.out")
python3 - "$root" "$count" "${requests:-0}" "$work/app.err" "$end_every" <<'PY'
import json, os, sys
root, count, requests, log, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
problems = []
if requests != count:
    problems.append(f"the stand-in got {requests} transcription requests for {count} dictations")
recordings = sorted(os.listdir(os.path.join(root, "Data", "native-recordings")))
recordings = [r for r in recordings if not r.startswith(".")]
jobs = {}
folder = os.path.join(root, "Data", "jobs")
for name in os.listdir(folder):
    if not name.endswith(".json"):
        continue
    job = json.load(open(os.path.join(folder, name)))
    jobs.setdefault(job["request"]["recording_id"], []).append(job["id"])
print(f"{len(recordings)} recordings, {sum(len(v) for v in jobs.values())} jobs, {requests} requests at the stand-in")
if len(recordings) != count:
    problems.append(f"{len(recordings)} recordings for {count} dictations: {recordings}")
for recording in recordings:
    if len(jobs.get(recording, [])) != 1:
        problems.append(f"recording {recording} has {len(jobs.get(recording, []))} jobs")
if every > 0:
    reports = []
    for number, line in enumerate(open(log, errors="replace")):
        at = line.find("PZTEST ")
        if at < 0:
            continue
        try:
            report, _ = json.JSONDecoder().raw_decode(line, at + len("PZTEST "))
        except ValueError:
            continue
        if report.get("key") in ("panel_ending", "panel_loaded", "panel_sync"):
            reports.append((number, report["key"], report.get("value")))
    endings = [(n, v) for n, k, v in reports if k == "panel_ending"]
    wanted = sum(1 for i in range(3, count + 1) if (i - 3) % every == 0)
    print(f"the panel's page ended its web process {len(endings)} times (in states "
          f"{', '.join(v['state'] for _, v in endings)})")
    if len(endings) != wanted:
        problems.append(f"the panel's page ended {len(endings)} times, not {wanted}")
    for index, (n, v) in enumerate(endings):
        loaded = next((m for m, k, _ in reports if m > n and k == "panel_loaded"), None)
        synced = loaded is not None and any(m > loaded and k == "panel_sync" for m, k, _ in reports)
        # The watchdog challenges only a panel that is wanted: after an end in the last dictation
        # nothing wants it, and loading again is all there is to see.
        last = index == len(endings) - 1 and count - 3 == (len(endings) - 1) * every
        if not synced and not (last and loaded is not None):
            problems.append(f"after the end in session {v['session_id']} no panel page "
                            + ("answered a challenge" if loaded is not None else "loaded"))
    try:
        records = json.load(open(os.path.join(root, "State", "panel-diagnostics.json")))
    except (OSError, ValueError):
        records = []
    if records:
        first = records[0]["at_ms"]
        print("panel recoveries (s after the first record, reason, accepted):")
        for r in records:
            print(f"  {(r['at_ms'] - first) / 1000:8.1f}  {r['reason']}  {r['accepted']}")
        totals = {}
        for r in records:
            totals[r["reason"]] = totals.get(r["reason"], 0) + 1
        print("  in all: " + ", ".join(f"{k} {v}" for k, v in sorted(totals.items())))
for p in problems:
    print("PROBLEM: " + p)
sys.exit(1 if problems else 0)
PY
