#!/usr/bin/env bash
# The floating panel's place and recovery in the real pellwick-dictate, with the panel always on
# screen and placed "where I dragged it", on one 1280 x 900 Xvfb screen split by xrandr into two
# 640 x 900 monitors (the display, D-Bus session and window manager of with_display.sh):
#   - the panel's page ends its own web process (the command a test run is given): the watchdog
#     writes "unresponsive_reload" and the reloaded page answers the challenges that follow;
#   - the panel stands at the bottom centre of the monitor under the pointer.
# Leaves the logs and the panel's files in OUT_DIR.
# Usage: with_display.sh panel_places_xvfb_test.sh PROGRAM OUT_DIR
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
test_folders "$2"
# The preferences, window memory and recovery files, for whoever reads a failure.
keep=("$work/root/State/window-shell-preferences.json" "$work/root/State/window.json"
      "$work/root/State/panel-diagnostics.json")
bus_home "$work/home"

# Two monitors side by side: the screen's one output goes to the left one.
xrandr --setmonitor pz-left 640/169x900/238+0+0 screen
xrandr --setmonitor pz-right 640/169x900/238+640+0 none
[[ $(xrandr --listmonitors | head -1) == "Monitors: 2" ]] || fail "the screen is not split: $(xrandr --listmonitors)"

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
panel_window() { xdotool search --onlyvisible --name '^Pellwick Ziduvid recording$' 2>/dev/null | head -1; }
main_window() { xdotool search --onlyvisible --name '^Pellwick Ziduvid$' 2>/dev/null | head -1; }
# Waits until the panel's geometry is "$1 $2" (x y), at most $3 seconds; leaves it in X and Y.
wait_panel_at() {
  local deadline=$((SECONDS + $3)) panel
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
# The nonces of the challenges the panel page reported, one a line.
nonces() { grep -o '"key":"sync","value":[0-9]*' "$work/app.err" | sed 's/.*://' || true; }

# The pointer on the left monitor while the program starts.
xdotool mousemove 100 100
start_app app
wait_line "$work/app.err" "dictation: the session page's first state arrived" 60

# ---- the panel's page ends its web process; the watchdog reloads it and it answers again ----
wait_line "$work/app.err" '"key":"ending"' 60
deadline=$((SECONDS + 60))
until reasons | grep -qx unresponsive_reload; do
  (( SECONDS < deadline )) || fail "no unresponsive_reload within 60 s: $(reasons | tr '\n' ' ')"
  sleep 0.2
done
# A nonce is new only once the one before it was answered: two new ones after the reload's first
# prove the reloaded page answers.
ended=$(probe_value "$work/app.err" ending)
deadline=$((SECONDS + 60))
until [[ $(nonces | awk -v n="$ended" '$1 >= n + 3' | head -1) != "" ]]; do
  (( SECONDS < deadline )) || fail "the reloaded page answered no challenges: nonces $(nonces | tr '\n' ' ')"
  sleep 0.2
done
wait_line "$work/app.err" '"key":"panel_loaded","value":{"reloaded":true}' 5
! reasons | grep -qx unresponsive_destroy || fail "the panel was destroyed: $(reasons | tr '\n' ' ')"

# ---- bottom centre of the monitor under the pointer ----
wait_panel_at $(((640 - 112) / 2)) $((900 - 44 - 24)) 20
kill -TERM "$app_pid"
wait "$app_pid" || fail "the program did not quit cleanly"
echo "the floating panel's place and recovery under Xvfb: all checks passed"
