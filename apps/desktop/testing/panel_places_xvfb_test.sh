#!/usr/bin/env bash
# The floating panel's place and recovery in the real pellwick-dictate, with the panel always on
# screen and placed "where I dragged it", on two 640 x 900 monitors side by side (the display,
# D-Bus session and window manager of with_display.sh --two-monitors, and xcompmgr):
#   - the panel's page ends its own web process (the command a test run is given): the watchdog
#     makes its window again at once ("unresponsive_destroy" saying the page ended, then
#     "missing_window_recreate"), and the new page answers the challenges that follow;
#   - the pointer moves to the other monitor: the panel follows it to that monitor's bottom centre;
#   - an xdotool drag of the pill moves it, and its new place is written as the position preference;
#   - the main window moved and the program restarted: the main window reopens where it was left.
# Leaves screenshots (panel-right-monitor.png, panel-dragged.png, main-reopened.png) and the logs in
# OUT_DIR.
# Usage: with_display.sh --two-monitors panel_places_xvfb_test.sh PROGRAM OUT_DIR
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
test_folders "$2"
# The preferences, window memory and recovery files, for whoever reads a failure.
keep=("$work/root/State/window-shell-preferences.json" "$work/root/State/window.json"
      "$work/root/State/panel-diagnostics.json")
bus_home "$work/home"
# A compositing manager, as panel_xvfb has: the drag below holds the panel's box near its corner,
# which a screen without one cuts away (visual_xvfb shows that screen).
xcompmgr > "$work/xcompmgr.log" 2>&1 &
pids+=("$!")

# Two monitors side by side (with_display.sh --two-monitors).
[[ $(xrandr --listmonitors | head -1) == "Monitors: 2" ]] || fail "not two monitors: $(xrandr --listmonitors)"

# The panel is the subject: no dictation runs, the microphone is a second of silence.
sox -n -r 16000 -c 1 -b 16 -e signed-integer "$work/silence.wav" trim 0 1
root="$work/root"
dictation_root "$root" gpt-4o-transcribe
python3 - "$root/State/window-shell-preferences.json" <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))
p.update(visibility="always", placement="remembered")
json.dump(p, open(sys.argv[1], "w"))
PY
prefs="$root/State/window-shell-preferences.json"
diagnostics="$root/State/panel-diagnostics.json"

start_app() {  # $1: log name
  PZ_TEST_PAGE_SCRIPT="$here/panel_places_probe.js" PZ_TEST_MICROPHONE_WAV="$work/silence.wav" \
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" \
    "$program" --user-root "$root" > "$work/$1.out" 2> "$work/$1.err" &
  app_pid=$!
  pids+=("$app_pid")
}
# Empty while no such window is on screen (xdotool then fails): the callers wait for it.
panel_window() { xdotool search --onlyvisible --name '^Pellwick Ziduvid recording$' 2>/dev/null | head -1 || true; }
main_window() { xdotool search --onlyvisible --name '^Pellwick Ziduvid$' 2>/dev/null | head -1 || true; }
# Waits until the panel's geometry is "$1 $2" (x y), at most $3 seconds (WAIT_S if not given);
# leaves it in X and Y.
wait_panel_at() {
  local deadline=$((SECONDS + ${3:-$WAIT_S})) panel
  while :; do
    panel=$(panel_window)
    if [[ -n "$panel" ]]; then
      eval "$(xdotool getwindowgeometry --shell "$panel")"
      [[ "$X $Y" == "$1 $2" ]] && return 0
    fi
    (( SECONDS < deadline )) || fail "the panel is at (${X:-?}, ${Y:-?}), not ($1, $2)"
    sleep 0.1
  done
}
# Reasons in the diagnostics file, one a line.
reasons() { python3 -c 'import json,sys; [print(r["reason"]) for r in json.load(open(sys.argv[1]))]' "$diagnostics" 2>/dev/null || true; }
# Whether the watchdog recorded a destroy because the page's process had ended, and the window made
# again right after it.
remade() {
  python3 - "$diagnostics" <<'PY' 2>/dev/null
import json, sys
records = json.load(open(sys.argv[1]))
sys.exit(0 if any(a["reason"] == "unresponsive_destroy" and a.get("page_ended") is True
                  and b["reason"] == "missing_window_recreate" and b["accepted"]
                  for a, b in zip(records, records[1:])) else 1)
PY
}
# The nonces of the challenges the panel page reported, one a line.
nonces() { grep -o '"key":"sync","value":[0-9]*' "$work/app.err" | sed 's/.*://' || true; }

# The pointer on the left monitor while the program starts.
xdotool mousemove 100 100
start_app app
# For whoever reads a failure: where the panel stood, the position preference and the pointer,
# every 0.2 s (kept as panel-geometry.log).
(
  set +e
  while :; do
    panel=$(panel_window)
    at=""
    [[ -n "$panel" ]] && at=$(xdotool getwindowgeometry "$panel" 2>/dev/null | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p')
    echo "$(date +%T.%N | cut -c1-12) panel ${at:-none} position $(jq -c .position "$prefs" 2>/dev/null) $(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)"
    sleep 0.2
  done
) > "$work/panel-geometry.log" 2>&1 &
pids+=("$!")
wait_line "$work/app.err" "dictation: the session page's first state arrived"

# ---- the panel's page ends its web process; the watchdog makes it again and it answers again ----
wait_line "$work/app.err" '"key":"ending"'
deadline=$((SECONDS + WAIT_S))
until remade; do
  (( SECONDS < deadline )) || fail "the ended page's window was not made again within $WAIT_S s: $(reasons | tr '\n' ' ')"
  sleep 0.2
done
# A nonce is new only once the one before it was answered: two new ones after the new page's first
# prove the new page answers.
ended=$(probe_value "$work/app.err" ending)
deadline=$((SECONDS + WAIT_S))
until [[ $(nonces | awk -v n="$ended" '$1 >= n + 3' | head -1) != "" ]]; do
  (( SECONDS < deadline )) || fail "the new page answered no challenges: nonces $(nonces | tr '\n' ' ')"
  sleep 0.2
done
wait_line "$work/app.err" '"key":"panel_loaded","value":{"reloaded":true}'

# ---- bottom centre of the left monitor, then the pointer goes right and the panel follows ----
wait_panel_at $(((640 - 112) / 2)) $((900 - 44 - 24))
xdotool mousemove 900 300
wait_panel_at $((640 + (640 - 112) / 2)) $((900 - 44 - 24))
screenshot panel-right-monitor.png

# ---- a drag of the pill, held where no control is, writes the new place ----
wait_line "$work/app.err" '"key":"drag_at"'
drag_at=$(probe_value "$work/app.err" drag_at)
from_x=$((X + $(jq .x <<< "$drag_at"))) from_y=$((Y + $(jq .y <<< "$drag_at")))
start_y=$Y
panel_place() { eval "$(xdotool getwindowgeometry --shell "$(panel_window)")"; }
hold_drag "$from_x" "$from_y" -120 -400 'panel_place; (( Y <= start_y - 200 ))'
panel_place
(( Y <= start_y - 200 )) || fail "the drag left the panel at ($X, $Y)"
# Once the panel stands where the drag left it, past the preference's quiet period, it is stored.
wait_until 'panel_place; [[ "$(jq -c .position "$prefs" 2>/dev/null)" == "[$X,$Y]" ]]'
[[ "$(jq -c .position "$prefs" 2>/dev/null)" == "[$X,$Y]" ]] || \
  fail "the position preference is $(jq -c .position "$prefs"), the panel at ($X, $Y)"
screenshot panel-dragged.png

# ---- the main window moved, the program restarted: it reopens where it was ----
main=$(main_window)
[[ -n "$main" ]] || fail "the main window is not on screen"
saved_before=$(cat "$root/State/window.json" 2>/dev/null || true)
# The main window cannot be narrower than 760 px, wider than these 640 px monitors, so the place
# it reopens at is the fitted one: at its monitor's left edge, its whole height on the screen.
xdotool windowmove --sync "$main" 0 50
eval "$(xdotool getwindowgeometry --shell "$main")"
before="$X $Y $WIDTH $HEIGHT"
deadline=$((SECONDS + WAIT_S))
until [[ "$(cat "$root/State/window.json" 2>/dev/null || true)" != "$saved_before" ]]; do
  (( SECONDS < deadline )) || fail "the moved main window's frame was not saved"
  sleep 0.1
done
# Past the quiet period, so that no later save is still to come.
sleep 1
kill -TERM "$app_pid"
wait "$app_pid" || fail "the program did not quit cleanly"
start_app again
wait_line "$work/again.err" "dictation: the session page's first state arrived"
main=""
wait_until 'main=$(main_window); [[ -n "$main" ]]'
[[ -n "$main" ]] || fail "the main window did not reopen"
eval "$(xdotool getwindowgeometry --shell "$main")"
[[ "$X $Y $WIDTH $HEIGHT" == "$before" ]] || fail "the main window reopened at $X $Y ${WIDTH}x$HEIGHT, left at $before"
screenshot main-reopened.png

kill -TERM "$app_pid"
wait "$app_pid" || fail "the restarted program did not quit cleanly"
echo "the floating panel's place and recovery under Xvfb: all checks passed"
