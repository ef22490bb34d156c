#!/usr/bin/env bash
# The floating panel of the real pellwick-dictate on a composited display (xcompmgr beside the
# display, D-Bus session and window manager of with_display.sh), in a dictation pressed once to start
# and stopped from the panel, with the test microphone and the OpenAI stand-in:
#   - the panel shows at the bottom centre of the screen, 24 px above its edge, without ever changing
#     _NET_ACTIVE_WINDOW, and keys typed meanwhile still reach the GTK entry that had the focus;
#   - clicking the panel's Stop ends the recording and the transcript is pasted after the typed keys;
#   - with the stand-in gone, a second dictation fails and the panel says so.
# Leaves screenshots of the panel listening (panel-listening.png) and failed (panel-failed.png), and
# the logs, in OUT_DIR.
# Usage: with_display.sh panel_xvfb_test.sh PROGRAM TEXT_ENTRY STAND_IN OUT_DIR
set -euo pipefail
program=$(realpath "$1")
target=$(realpath "$2")
stand_in=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
test_folders "$4"

sentence="Meet me at the station at nine."
transcript="Meet me at the station at nine."
typed="xyz"
key="sk-test-$$"
model="gpt-4o-transcribe"

bus_home "$work/home"

# A compositing manager, so the panel's transparent corners are what a person sees.
xcompmgr > "$work/xcompmgr.log" 2>&1 &
pids+=("$!")

speak "$sentence" "$work/speech.wav"
speech_seconds=$(soxi -D "$work/speech.wav")

start_stand_in "$stand_in" "$key" "$transcript"

start_paste_target "$target"

root="$work/root"
dictation_root "$root" "$model"
# Pressed once to start and once to stop, so that keys can be typed while it records.
sed -i 's/"toggle":false/"toggle":true/' "$root/State/window-shell-preferences.json"
PZ_TEST_PAGE_SCRIPT="$here/panel_probe.js" PZ_TEST_MICROPHONE_WAV="$work/speech.wav" \
  QUILLO_OPENAI_BASE_URL="$base_url" OPENAI_API_KEY="$key" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" \
  "$program" --user-root "$root" > "$work/app.out" 2> "$work/app.err" &
app_pid=$!
pids+=("$app_pid")
wait_line "$work/app.err" '"key":"ready"'
wait_line "$work/app.err" 'key hook: watching the keyboard'
wait_line "$work/app.err" "dictation: the session page's first state arrived"

xdotool windowactivate --sync "$target_window"
[[ "$(xdotool getactivewindow)" == "$target_window" ]] || fail "the paste target is not focused"
# Empty while no such window is on screen (xdotool then fails): the callers wait for it.
panel_window() { xdotool search --onlyvisible --name '^Pellwick Ziduvid recording$' 2>/dev/null | head -1 || true; }
active() { xprop -root _NET_ACTIVE_WINDOW | sed -E 's/.*# //'; }
active_before=$(active)

# The active window, read every 50 ms for as long as the dictation lasts.
( while :; do active >> "$work/active.log"; sleep 0.05; done ) &
watcher=$!
pids+=("$watcher")

# ---- a dictation, stopped from the panel ----
xdotool key ctrl+shift+space
wait_line "$work/app.err" '"key":"owner","value":{"state":"capturing"'
panel=""
wait_until 'panel=$(panel_window); [[ -n "$panel" ]]'
[[ -n "$panel" ]] || fail "the panel is not on screen while recording"
eval "$(xdotool getwindowgeometry --shell "$panel")"
# Bottom centre of the 1280 x 900 screen, 24 px above its edge.
(( X == (1280 - WIDTH) / 2 && Y == 900 - HEIGHT - 24 )) || fail "the panel is at ($X, $Y), ${WIDTH}x${HEIGHT}"
panel_x=$X panel_y=$Y

xdotool type --delay 50 "$typed"
wait_line "$work/target.out" "^text $typed\$"
wait_line "$work/app.err" '"key":"stop_at"'
screenshot panel-listening.png
stop_at=$(probe_value "$work/app.err" stop_at)
# Past the end of the sentence, then Stop, clicked where a person would.
sleep "$(awk -v s="$speech_seconds" 'BEGIN { print s + 0.5 }')"
xdotool mousemove "$((panel_x + $(jq .x <<< "$stop_at")))" "$((panel_y + $(jq .y <<< "$stop_at")))" click 1
wait_line "$work/target.out" "^text $typed$transcript\$"
wait_line "$work/app.err" '"key":"owner","value":{"state":"success"'
sleep 0.5
kill "$watcher"
[[ "$(sort -u "$work/active.log")" == "$active_before" ]] ||
  fail "_NET_ACTIVE_WINDOW changed during the dictation: $(sort -u "$work/active.log" | tr '\n' ' ')"
[[ "$(active)" == "$active_before" ]] || fail "the focus moved after the paste"

# ---- a dictation that fails: the speech service is gone ----
kill -TERM "$stand_in_pid"
wait "$stand_in_pid" || true
xdotool key ctrl+shift+space
wait_count "$work/app.err" 2 '"key":"owner","value":{"state":"capturing"'
sleep 1
xdotool key ctrl+shift+space
wait_line "$work/app.err" '"key":"owner","value":{"state":"error"'
wait_until '[[ -n "$(panel_window)" ]]'
[[ -n "$(panel_window)" ]] || fail "the panel is not on screen after the dictation failed"
screenshot panel-failed.png

kill -TERM "$app_pid"
wait "$app_pid" || fail "the program did not quit cleanly"
echo "the floating panel under Xvfb with a compositor: all checks passed"
