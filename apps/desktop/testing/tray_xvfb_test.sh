#!/usr/bin/env bash
# The tray of the real pellwick-dictate on a composited display (xcompmgr beside the display, D-Bus
# session and window manager of with_display.sh):
#   - with a status area's watcher (the stand-in): the item registers; its IconPixmap while ready
#     (the mark in the theme's text colour, dark here) differs from the one while recording (toggled on with the shortcut, the test microphone and the
#     OpenAI stand-in), which holds the dot's red; Activate(x, y) opens the menu window at that point;
#   - with no watcher and trayer (an XEmbed status area) at the top of the screen: the icon embeds in
#     it; a click on it opens the menu inside the work area next to the icon, with the focus; a click
#     elsewhere hides it; a second click on the icon closes it and it stays closed; its "Restore
#     floating panel" row destroys the panel's window and the panel comes back in a new one; while
#     recording, the status area's strip on the screen shows the recording dot's red, and while
#     ready no red but the dark mark.
# Leaves the logs, and screenshots of the open menu (tray-menu.png) and of the status area's strip
# while ready and while recording (tray-strip-ready.png, tray-strip-recording.png, each also four
# times larger), in OUT_DIR (and PZ_SHOT_DIR when set).
# Usage: with_display.sh tray_xvfb_test.sh PROGRAM WATCHER TEXT_ENTRY STAND_IN OUT_DIR
set -euo pipefail
program=$(realpath "$1")
watcher=$(realpath "$2")
target=$(realpath "$3")
stand_in=$(realpath "$4")
out=$5
here=$(cd "$(dirname "$0")" && pwd)

key="sk-test-$$"
model="gpt-4o-transcribe"

work=$(mktemp -d)
mkdir -p "$out"
rm -f "$out"/*
pids=()
cleanup() {
  exec 7>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  cp "$work"/*.out "$work"/*.err "$work"/*.log "$out"/ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/harness.sh"
source "$here/tray_harness.sh"
bus_home "$work/home"
screenshot() {
  ffmpeg -loglevel error -y -f x11grab -video_size 1280x900 -i "$DISPLAY" -frames:v 1 "$out/$1"
  if [[ -n "${PZ_SHOT_DIR:-}" ]]; then cp "$out/$1" "$PZ_SHOT_DIR/"; fi
}
as_number() { printf '%d' "$1"; }
active() { as_number "$(xprop -root _NET_ACTIVE_WINDOW | sed -E 's/.*# //; s/,.*//')"; }

xcompmgr > "$work/xcompmgr.log" 2>&1 &
pids+=("$!")

speak "Meet me at the station at nine." "$work/speech.wav"
start_stand_in "$stand_in" "$key" "Meet me at the station at nine."

start_paste_target "$target"

# The main page's states from panel_probe.js, the menu's restore row from tray_probe.js.
cat "$here/panel_probe.js" "$here/tray_probe.js" > "$work/probe.js"
start_app() {  # $1: the name of its logs; $2: more preferences (JSON members, each after a comma); sets app_pid
  local root="$work/root-$1"
  dictation_root "$root" "$model"
  # Pressed once to start and once to stop.
  sed -i "s/\"toggle\":false/\"toggle\":true${2:-}/" "$root/State/window-shell-preferences.json"
  : > "$work/$1.err"
  PZ_TEST_PAGE_SCRIPT="$work/probe.js" PZ_TEST_MICROPHONE_WAV="$work/speech.wav" QUILLO_OPENAI_BASE_URL="$base_url" OPENAI_API_KEY="$key" \
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" \
    "$program" --user-root "$root" > "$work/$1.out" 2> "$work/$1.err" &
  app_pid=$!
  pids+=("$app_pid")
}
stop_app() {
  kill -TERM "$app_pid"
  wait "$app_pid" || fail "the program did not quit cleanly"
}

# ---- a status area's watcher: the item, its pictures and Activate ----
mkfifo "$work/watcher.in"
"$watcher" < "$work/watcher.in" > "$work/watcher.out" &
watcher_pid=$!
pids+=("$watcher_pid")
exec 7> "$work/watcher.in"
wait_line "$work/watcher.out" '^watching$'
start_app sni
wait_line "$work/watcher.out" '^registered '
wait_line "$work/sni.err" 'key hook: watching the keyboard'
wait_line "$work/sni.err" "dictation: the session page's first state arrived"

asked=0
pixmap() {  # sets width, height and picture (hex ARGB) to the item's first IconPixmap entry
  asked=$((asked + 1))
  echo pixmap >&7
  wait_count "$work/watcher.out" "$asked" '^pixmaps '
  read -r width height picture <<< "$(awk '/^pixmaps /{n++} /^pixmap /{if (n == want - 1 && !seen) {print $2, $3, $4; seen = 1}}' \
    want="$asked" "$work/watcher.out")"
}
# True when the ARGB hex $2 holds an opaque pixel that is plainly red (the recording dot) when $1 is
# "red", dark (a light theme's text colour, which the ready mark is painted in) when it is "dark".
has_pixels() {
  python3 - "$1" "$2" <<'PY'
import sys
data = bytes.fromhex(sys.argv[2])
kinds = {"red": lambda r, g, b: r > 180 and g < 110 and b < 110, "dark": lambda r, g, b: max(r, g, b) < 90}
found = any(a > 200 and kinds[sys.argv[1]](r, g, b) for a, r, g, b in zip(*[iter(data)] * 4))
sys.exit(0 if found else 1)
PY
}
pixmap
ready=$picture
[[ -n "${ready:-}" ]] || fail "the item has no IconPixmap"
(( width == 18 && height == 18 && ${#ready} == 18 * 18 * 8 )) || fail "the ready picture is ${width}x${height}"
! has_pixels red "$ready" || fail "the ready picture holds the recording red"
has_pixels dark "$ready" || fail "the ready picture is not painted in the theme's dark text colour"

# Activate at a point opens the menu there, focused.
menu_at() {  # $1 $2: the point; waits for the menu there
  echo "activate $1 $2" >&7
  wait_line "$work/watcher.out" '^activate'
  grep -q '^activated$' "$work/watcher.out" || fail "the item's Activate failed"
  local menu="" position="" _end
  for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
    menu=$(visible_menu)
    if [[ -n "$menu" ]]; then
      position=$(xwininfo -id "$menu" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x "," y}')
      [[ "$position" == "$1,$2" ]] && break
    fi
    sleep 0.1
  done
  [[ "$position" == "$1,$2" ]] || fail "Activate $1 $2: the menu is at '${position}'"
  [[ "$(active)" == "$menu" ]] || fail "the menu opened by Activate does not have the focus"
}
menu_at 300 200
xdotool windowactivate --sync "$target_window"
wait_until '[[ -z "$(visible_menu)" ]]'
[[ -z "$(visible_menu)" ]] || fail "the menu stayed after the focus moved away"

# Recording: the icon turns to the coloured picture with the dot.
xdotool windowactivate --sync "$target_window"
xdotool key ctrl+shift+space
wait_line "$work/sni.err" '"key":"owner","value":{"state":"capturing"'
recording=""
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  pixmap
  recording=$picture
  [[ "$recording" != "$ready" ]] && break
  sleep 0.1
done
[[ "$recording" != "$ready" ]] || fail "the picture did not change while recording"
has_pixels red "$recording" || fail "the recording picture has no red dot"
xdotool key ctrl+shift+space
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  pixmap
  now=$picture
  [[ "$now" == "$ready" ]] && break
  sleep 0.1
done
[[ "$now" == "$ready" ]] || fail "the picture did not come back to ready after the dictation"
stop_app
exec 7>&-
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null || true

# ---- no watcher: an XEmbed status area ----
start_status_area "$work/trayer.log"
# The floating panel always on screen, so that its watchdog makes it again at once after a restore.
start_app xembed ',"visibility":"always"'
read -r icon ix iy iw ih <<< "$(embedded_icon "$WAIT_S")"
[[ -n "${icon:-}" ]] || fail "the icon never embedded in trayer"
(( iw > 0 && ih > 0 )) || fail "the embedded icon is ${iw}x${ih}"
read -r wx wy ww wh <<< "$(xprop -root _NET_WORKAREA | sed -E 's/.*= //' | tr -d ',' | cut -d' ' -f1-4)"
# Once the main page has told its state, the menu shows the program ready rather than starting.
wait_line "$work/xembed.err" "dictation: the session page's first state arrived"

click_icon() { click_at $((ix + iw / 2)) $((iy + ih / 2)); }
wait_menu() {  # $1: which click; waits for the menu to be shown and focused; prints its window
  local menu="" x="" y="" w="" h="" _end
  # Opening gathers the facts in full, the microphone list included, which takes seconds on a
  # loaded machine.
  for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
    menu=$(visible_menu)
    if [[ -n "$menu" && "$(active)" == "$menu" ]]; then break; fi
    sleep 0.1
  done
  [[ -n "$menu" ]] || fail "$1: no menu within $WAIT_S s (menu windows: $(xdotool search --name '^Pellwick Ziduvid menu$' | tr '\n' ' '))"
  [[ "$(active)" == "$menu" ]] || fail "$1: the open menu does not have the focus (active: $(active))"
  echo "$menu"
}
placed_frame() {  # $1: the menu's window; prints "X Y WIDTH HEIGHT ICON_X ICON_Y ICON_W ICON_H"
  # The menu is placed once its window has the size its page last measured and stands next to the
  # icon: that frame is waited for (a loaded machine applies the size and the place late), then
  # judged by the checks that follow. It is not read as placed because two readings agree. The
  # icon is read again each time too: the status area may still move it as it settles, and the
  # menu opens next to where it was when clicked.
  local now="" size="" x y w h _end
  for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
    now=$(xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}')
    size=$(probe_value <(tac "$work/xembed.err") measured)
    read -r _ ix iy iw ih <<< "$(embedded_icon 1)"
    read -r x y w h <<< "$now"
    if [[ -n "$size" ]] && (( w == $(jq .width <<< "$size") && h == $(jq .height <<< "$size") )) &&
      (( (x == ix - w || x == ix) && y >= iy + ih && y <= iy + ih + 2 )); then
      break
    fi
    sleep 0.05
  done
  [[ -n "$size" ]] || fail "the menu's page never reported its measured size"
  (( w == $(jq .width <<< "$size") && h == $(jq .height <<< "$size") )) ||
    fail "the menu's window is ${w}x${h}, its page measured $(jq -r '"\(.width)x\(.height)"' <<< "$size")"
  echo "$now $ix $iy $iw $ih"
}
click_icon
menu=$(wait_menu "the first click on the icon")
frame=$(placed_frame "$menu")
read -r mx my mw mh ix iy iw ih <<< "$frame"
(( mx >= wx && my >= wy && mx + mw <= wx + ww && my + mh <= wy + wh )) ||
  fail "the menu ${mw}x${mh}+${mx}+${my} leaves the work area ${ww}x${wh}+${wx}+${wy}"
# Below the icon (the status area is at the top), its right edge at the icon's left one since it
# would not fit to the right of it.
(( my >= iy + ih && my <= iy + ih + 2 )) || fail "the menu's top is at $my, the icon's bottom at $((iy + ih))"
(( mx == ix - mw || mx == ix )) || fail "the menu at x $mx is not next to the icon at x $ix"
sleep 1  # for the eye only: let the page paint
screenshot tray-menu.png
# The menu's page runs in the main page's web process: with the panel's, two in all.
web_processes=$(pgrep -c -P "$app_pid" WebKitWebProces || true)
[[ "$web_processes" == 2 ]] || fail "the program runs $web_processes web processes with its menu open, not 2"

# A click elsewhere hides it.
eval "$(xdotool getwindowgeometry --shell "$target_window")"
click_at $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
wait_until '[[ -z "$(visible_menu)" ]]'
[[ -z "$(visible_menu)" ]] || fail "the menu stayed after a click elsewhere"

# Open again, then a second click on the icon closes it, and its release does not reopen it.
click_icon
wait_menu "the click on the icon after a click elsewhere" > /dev/null
click_icon
wait_until '[[ -z "$(visible_menu)" ]]'
[[ -z "$(visible_menu)" ]] || fail "a second click on the icon left the menu open"
sleep 2  # a reopening would come with the watcher's next gathering
[[ -z "$(visible_menu)" ]] || fail "the menu reopened after the click that closed it"

# "Restore floating panel" destroys the panel's window; the panel's watchdog makes a new one.
panel_windows() { xdotool search --onlyvisible --name '^Pellwick Ziduvid recording$' 2>/dev/null | sort | tr '\n' ' ' || true; }
before=""
wait_until 'before=$(panel_windows); [[ -n "$before" ]]'
[[ -n "$before" ]] || fail "the floating panel is not on screen before the restore"
click_icon
menu=$(wait_menu "the click on the icon for the restore row")
frame=$(placed_frame "$menu")
read -r mx my mw mh ix iy iw ih <<< "$frame"
# The page reports the row's place each time it changes: the latest report is the one on screen.
restore=$(probe_value <(tac "$work/xembed.err") restore_at)
[[ -n "$restore" ]] || fail "the menu shows no enabled \"Restore floating panel\" row"
click_at $((mx + $(jq .x <<< "$restore"))) $((my + $(jq .y <<< "$restore")))
# The list of steps: panel-recovery.json keeps only the latest, which the new window's making replaces.
wait_line "$work/root-xembed/State/panel-diagnostics.json" '"reason":"manual_restore","accepted":true'
after=""
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  after=$(panel_windows)
  fresh=1
  for window in $after; do [[ " $before " == *" $window "* ]] && fresh=0; done
  [[ -n "$after" && $fresh == 1 ]] && break
  sleep 0.1
done
[[ -n "$after" && $fresh == 1 ]] || fail "no new panel window after the restore (before: $before, after: $after)"
wait_until '[[ -z "$(visible_menu)" ]]'
[[ -z "$(visible_menu)" ]] || fail "the menu stayed open after its restore row"

# The recording dot's red in the status area's strip: none while ready, some while recording.
read -r sx sy sw sh <<< "$(status_area_frame)"
[[ -n "${sh:-}" ]] || fail "no status area holds the icon"
read -r red dark <<< "$(strip_pixels "$out/tray-strip-ready.png" "$sx" "$sy" "$sw" "$sh")"
(( red == 0 )) || fail "the strip shows $red red pixels while ready"
# The ready mark is a template painted in the theme's text colour: dark on this light theme.
(( dark > 0 )) || fail "the ready mark does not show in the theme's dark text colour"
xdotool windowactivate --sync "$target_window"
xdotool key ctrl+shift+space
wait_line "$work/xembed.err" '"key":"owner","value":{"state":"capturing"'
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  read -r red dark <<< "$(strip_pixels "$out/tray-strip-recording.png" "$sx" "$sy" "$sw" "$sh")"
  (( red > 0 )) && break
  sleep 0.1
done
(( red > 0 )) || fail "the strip shows no red while recording"
if [[ -n "${PZ_SHOT_DIR:-}" ]]; then cp "$out"/tray-strip-*.png "$PZ_SHOT_DIR/"; fi
xdotool key ctrl+shift+space
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  read -r red dark <<< "$(strip_pixels "$work/strip.png" "$sx" "$sy" "$sw" "$sh")"
  (( red == 0 )) && break
  sleep 0.1
done
(( red == 0 )) || fail "the strip kept the recording red after the dictation"

stop_app
echo "the tray under Xvfb, with a watcher and in trayer: all checks passed"
