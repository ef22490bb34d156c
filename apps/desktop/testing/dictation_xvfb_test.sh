#!/usr/bin/env bash
# One whole dictation through the real pellwick-dictate, on the display, D-Bus session and window
# manager that with_display.sh starts: the test microphone plays a sentence spoken by espeak-ng, the
# OpenAI stand-in transcribes it, and the text lands in another process's GTK text entry.
#   - xdotool holds the recording chord (hold mode), waits while the sentence plays, releases;
#   - the entry ends up holding the stand-in's transcript and nothing else;
#   - the clipboard holds what it held before the dictation;
#   - the job file says "succeeded", and latency.json has the recording's measurement;
#   - the stand-in got one well-formed request for the chosen model, whose prompt names a word
#     added on the Dictionary tab just before;
#   - the floating panel is on screen while recording and gone once the dictation has succeeded, and
#     the window that had the focus before the dictation still has it after the paste.
# Then, as the user would go on:
#   - Home lists the dictation under "Today" with the stand-in's text; its reader reads the audio from
#     /native/audio/{id}, draws 96 bars that are not all flat and plays it; the row's "Save text…"
#     writes pellwick-dictate-{id}-result.txt with that text into the download folder;
#   - in the modes editor, with the shortcut capture dialog open for a new mode, holding
#     Ctrl+Shift+K shows it in the dialog and starts no dictation; once the dialog has closed,
#     "Save changes" stores it through modes_save;
#   - the recording chord dictates again, and Ctrl+Shift+K, pressed once to start and once to stop,
#     dictates in the new mode (the recording's captured mode says so).
# Prints the whole run's time and the application's own share from key release to paste (the
# stop-to-insertion stage less the cloud request), and leaves a screenshot, the logs and the data
# root's job and latency files in OUT_DIR, with screenshots of Home's reader (home.png) and of the
# capture dialog (capture.png).
# Usage: with_display.sh dictation_xvfb_test.sh PROGRAM TEXT_ENTRY STAND_IN OUT_DIR
set -euo pipefail
program=$(realpath "$1")
target=$(realpath "$2")
stand_in=$(realpath "$3")
out=$4
here=$(cd "$(dirname "$0")" && pwd)
run_start=$(date +%s%N)

sentence="Please send the quarterly report to the finance team by Friday."
transcript="Please send the quarterly report to the finance team by Friday."
clip_text="kept on the clipboard $$"
key="sk-test-$$"
model="gpt-4o-transcribe"
word="Ziduvid"

work=$(mktemp -d)
mkdir -p "$out"
rm -f "$out"/*
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Kept for whoever reads a failure: the program's and the target's output.
  cp "$work"/*.out "$work"/*.err "$out"/ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/harness.sh"

bus_home "$work/home"

# ---- the sentence, as 16 kHz mono 16-bit PCM ----
speak "$sentence" "$work/speech.wav"
speech_seconds=$(soxi -D "$work/speech.wav")

# ---- the peers: the stand-in, the clipboard's owner, the paste target ----
start_stand_in "$stand_in" "$key" "$transcript"

printf '%s' "$clip_text" | xclip -selection clipboard -i
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  [[ "$(xclip -selection clipboard -o 2>/dev/null || true)" == "$clip_text" ]] && break
  sleep 0.1
done
[[ "$(xclip -selection clipboard -o)" == "$clip_text" ]] || fail "xclip does not hold the clipboard"

start_paste_target "$target"

# ---- the program: hold Ctrl+Shift+Space to record, the OpenAI stand-in as the speech service ----
root="$work/root"
dictation_root "$root" "$model"
# The page first adds a word on the Dictionary tab; the dictation that follows must ask for it.
# It then follows that dictation on Home and in the modes editor.
{
  echo "globalThis.__PZ_ADD_WORD__ = '$word';"
  echo "globalThis.__PZ_TRANSCRIPT__ = '$transcript';"
  cat "$here/dictation_probe.js"
} > "$work/probe.js"
# The home folder is the test's, so that saved files land in the test's download folder.
PZ_TEST_PAGE_SCRIPT="$work/probe.js" PZ_TEST_MICROPHONE_WAV="$work/speech.wav" \
  QUILLO_OPENAI_BASE_URL="$base_url" OPENAI_API_KEY="$key" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" \
  "$program" --user-root "$root" > "$work/app.out" 2> "$work/app.err" &
app_pid=$!
pids+=("$app_pid")
wait_line "$work/app.err" '"key":"ready"'
wait_line "$work/app.err" 'key hook: watching the keyboard'
# The page's "ready" comes before its first state reaches the native side; a press in between only
# gets the "Starting" notice.
wait_line "$work/app.err" "dictation: the session page's first state arrived"
wait_line "$work/app.err" '"key":"word"'
[[ "$(grep -m1 '"key":"word"' "$work/app.err")" == *'"value":"saved"'* ]] || fail "adding a word: $(grep -m1 '"key":"word"' "$work/app.err")"

# The program's main window took the focus when it opened; the dictation is for the entry.
xdotool windowactivate --sync "$target_window"
[[ "$(xdotool getactivewindow)" == "$target_window" ]] || fail "the paste target is not focused"
focus_before=$(xdotool getwindowfocus)
panel_visible() { xdotool search --onlyvisible --name '^Pellwick Ziduvid recording$' >/dev/null 2>&1; }

# ---- the dictation ----
day_before=$(date +%F)
xdotool keydown ctrl+shift+space
wait_line "$work/app.err" '"key":"owner","value":{"state":"capturing"'
wait_until 'panel_visible'
panel_visible || fail "the panel is not on screen while recording"
[[ "$(xdotool getwindowfocus)" == "$focus_before" ]] || fail "the panel took the focus when it appeared"
# The sentence plays from the moment the capture starts; hold a little past its end.
sleep "$(awk -v s="$speech_seconds" 'BEGIN { print s + 0.6 }')"
xdotool keyup space keyup shift keyup ctrl
release=$(date +%s%N)
wait_line "$work/target.out" "^text $transcript\$"
pasted=$(date +%s%N)
wait_line "$work/app.err" '"key":"owner","value":{"state":"success"'
# The panel stole the focus a fraction of a second after the paste: watch it for longer than that.
for _ in $(seq 15); do
  focus=$(xdotool getwindowfocus)
  [[ "$focus" == "$focus_before" ]] || fail "the focus moved from $focus_before to $focus after the paste"
  sleep 0.1
done

# ---- what the dictation left behind ----
entry=$(sed -n 's/^text //p' "$work/target.out" | tail -1)
[[ "$entry" == "$transcript" ]] || fail "the entry holds '$entry'"
clipboard=""
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do  # the previous clipboard comes back once the paste has been read
  clipboard=$(xclip -selection clipboard -o 2>/dev/null || true)
  [[ "$clipboard" == "$clip_text" ]] && break
  sleep 0.1
done
[[ "$clipboard" == "$clip_text" ]] || fail "the clipboard holds '$clipboard', not what it held before"

session=$(grep -o '"key":"owner","value":{"state":"success","session_id":"[^"]*","job_id":"[^"]*"' "$work/app.err" | tail -1)
session_id=$(sed -E 's/.*"session_id":"([^"]*)".*/\1/' <<< "$session")
job_id=$(sed -E 's/.*"job_id":"([^"]*)".*/\1/' <<< "$session")
job_file=$(grep -rl --include='*.json' -- "\"$job_id\"" "$root/Data/jobs" | head -1 || true)
[[ -n "$job_file" ]] || fail "no job file for job $job_id"
cp "$job_file" "$out/job.json"
state=$(python3 -c 'import json,sys; j=json.load(open(sys.argv[1])); j=j.get("data", j); print(j["status"]["state"])' "$job_file")
[[ "$state" == succeeded ]] || fail "job file: $(cat "$job_file")"

latency="$root/Data/latency.json"
record=""
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do  # the measurement is flushed once the delivery is recorded
  record=$(python3 - "$latency" "$session_id" <<'EOF' 2>/dev/null || true
import json, sys
records = json.load(open(sys.argv[1]))["records"]
mine = [r for r in records if r["recording_id"] == sys.argv[2] and r["outcome"] == "succeeded"]
if mine and "stop_to_insertion" in mine[-1]["stages_ms"]:
    print(json.dumps(mine[-1]["stages_ms"]))
EOF
)
  [[ -n "$record" ]] && break
  sleep 0.1
done
cp "$latency" "$out/latency.json" 2>/dev/null || true
[[ -n "$record" ]] || fail "latency.json has no succeeded measurement with stop_to_insertion for $session_id"
wait_until '! panel_visible'  # once the "Pasted" notice is over
! panel_visible || fail "the panel is still on screen after the dictation succeeded"
[[ "$(xdotool getwindowfocus)" == "$focus_before" ]] || fail "the focus left the paste target"

# The evidence: the screen with the entry holding the text.
screenshot() { ffmpeg -loglevel error -y -f x11grab -video_size 1280x900 -i "$DISPLAY" -frames:v 1 "$out/$1"; }
screenshot dictation.png

# ---- Home: the row under its day, the reader's waveform and player, the row's text saved ----
wait_line "$work/app.err" '"key":"play_at"' 180
play_at=$(probe_value "$work/app.err" play_at)
[[ "$play_at" != null ]] || fail "the reader has no play button"
main_window=$(xdotool search --onlyvisible --name '^Pellwick Ziduvid$' | head -1)
xdotool windowactivate --sync "$main_window"
xdotool mousemove --window "$main_window" "$(jq .x <<< "$play_at")" "$(jq .y <<< "$play_at")" click 1
wait_line "$work/app.err" '"key":"home"'
home=$(probe_value "$work/app.err" home)
# A dictation just before midnight is listed under "Yesterday" once the day has turned.
[[ "$(date +%F)" == "$day_before" ]] && days='["Today"]' || days='["Today","Yesterday"]'
jq -e --arg id "$session_id" --arg text "$transcript" --argjson days "$days" '
  .id == $id and (.group as $g | $days | index($g)) != null and .text == $text
  and .bars == 96 and .distinct > 1 and .playing == true
  and (.reads | index({address: ("/native/audio/" + $id), status: 200})) != null' <<< "$home" > /dev/null ||
  fail "Home: $home"
[[ "$(probe_value "$work/app.err" save_text)" == '"clicked"' ]] || fail "save text: $(probe_value "$work/app.err" save_text)"
saved="$work/home/Downloads/pellwick-dictate-$session_id-result.txt"
wait_until '[[ -s "$saved" && "$(cat "$saved")" == "$transcript" ]]'
[[ "$(cat "$saved" 2>/dev/null)" == "$transcript" ]] || fail "the saved text: $(ls "$work/home/Downloads" 2>&1)"
screenshot home.png

# ---- the capture dialog: a held chord is shown and starts nothing; "Save changes" stores it ----
owner_starts() { grep -c '"key":"owner","value":{"state":"\(requesting\|capturing\)"' "$work/app.err" || true; }
starts=$(owner_starts)
xdotool key F7
wait_line "$work/app.err" '"key":"mode_added"'
added=$(probe_value "$work/app.err" mode_added)
[[ "$(jq -r .result <<< "$added")" == saved ]] || fail "adding a mode: $added"
memo=$(jq -r .id <<< "$added")
wait_line "$work/app.err" '"key":"capture"'
[[ "$(probe_value "$work/app.err" capture)" == '"open"' ]] || fail "capture dialog: $(probe_value "$work/app.err" capture)"
xdotool keydown ctrl+shift+k
wait_line "$work/app.err" '"key":"capture_shown"'
screenshot capture.png
xdotool keyup k keyup shift keyup ctrl
[[ "$(probe_value "$work/app.err" capture_shown)" == '"Ctrl+Shift+K"' ]] || fail "the dialog shows $(probe_value "$work/app.err" capture_shown)"
wait_line "$work/app.err" '"key":"captured"'
[[ "$(probe_value "$work/app.err" captured)" == '"Ctrl+Shift+K"' ]] || fail "the editor took $(probe_value "$work/app.err" captured)"
wait_line "$work/app.err" '"key":"mode_saved"'
mode_saved=$(probe_value "$work/app.err" mode_saved)
jq -e '.shortcut == "Ctrl+Shift+K" and (.notice | startswith("Saved."))' <<< "$mode_saved" > /dev/null ||
  fail "saving the mode shortcut: $mode_saved"
(( $(owner_starts) == starts )) || fail "a dictation started while the capture dialog was open"

# ---- the recording chord dictates again, then the mode shortcut in its mode ----
success_line='"key":"owner","value":{"state":"success"'
latest_session() { grep -o "$success_line"',"session_id":"[^"]*"' "$work/app.err" | tail -1 | sed -E 's/.*"session_id":"([^"]*)"/\1/'; }
captured_mode() {
  local file
  file=$(find "$root" -path "*/captures/$1.json" | head -1)
  [[ -n "$file" ]] || fail "no captured mode for recording $1"
  jq -r .profile.id "$file"
}
hold=$(awk -v s="$speech_seconds" 'BEGIN { print s + 0.6 }')
xdotool windowactivate --sync "$target_window"
xdotool keydown ctrl+shift+space
wait_count "$work/app.err" 2 '"key":"owner","value":{"state":"capturing"'
sleep "$hold"
xdotool keyup space keyup shift keyup ctrl
wait_count "$work/app.err" 2 "$success_line"
again=$(latest_session)
[[ "$(captured_mode "$again")" == regular ]] || fail "the recording chord did not dictate in the default mode"
xdotool key ctrl+shift+k
wait_count "$work/app.err" 3 '"key":"owner","value":{"state":"capturing"'
sleep "$hold"
xdotool key ctrl+shift+k
wait_count "$work/app.err" 3 "$success_line"
in_mode=$(latest_session)
[[ "$in_mode" != "$again" ]] || fail "the mode shortcut's dictation has no session of its own"
[[ "$(captured_mode "$in_mode")" == "$memo" ]] || fail "the mode shortcut dictated in mode $(captured_mode "$in_mode"), not $memo"
wait_count "$work/target.out" 1 "^text $transcript.*$transcript.*$transcript\$"

kill -TERM "$app_pid"
wait "$app_pid" || fail "the program did not quit cleanly"
kill -TERM "$stand_in_pid"
wait "$stand_in_pid" || true
grep -q '^requests 3$' "$work/stand-in.out" || fail "stand-in: $(cat "$work/stand-in.out")"
grep -q "^model $model\$" "$work/stand-in.out" || fail "stand-in model: $(cat "$work/stand-in.out")"
! grep '^problem ' "$work/stand-in.out" || fail "the request departed from the service's wire format"
grep '^prompt ' "$work/stand-in.out" | grep -qF "\"$word\"" || fail "the request's prompt does not ask for \"$word\": $(grep '^prompt ' "$work/stand-in.out")"

# ---- figures ----
stages() { python3 -c "import json,sys; s=json.loads(sys.argv[1]); print($1)" "$record"; }
ms() { echo $((($2 - $1) / 1000000)); }
echo "stages (ms): $record"
echo "whole run: $(ms "$run_start" "$(date +%s%N)") ms (speech ${speech_seconds} s)"
echo "key release to text in the entry, seen by the test: $(ms "$release" "$pasted") ms"
echo "application's share from stop to paste, less the stand-in's answer: $(stages 's["stop_to_insertion"] - s.get("cloud_request", 0)') ms"
echo "one dictation under Xvfb: all checks passed"
