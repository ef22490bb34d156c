#!/usr/bin/env bash
# The floating panel and the tray menu of the real pellwick-dictate as a person sees them on a plain
# X11 desktop with no compositing manager (the display, D-Bus session and openbox of
# with_display.sh, trayer as the status area), and then with xcompmgr started and stopped while the
# program runs. window_pixels reads each window off the screen from the moment it is mapped:
#   - without a compositor: the windows have the screen's 24-bit visual, their corners show the
#     desktop behind them, and nothing of them is seen before their page has drawn (never a black
#     or flat box); nothing of the menu is seen outside its card, 14 px inside its window;
#   - xcompmgr started: both take the 32-bit visual, their corners still the desktop (translucent);
#   - xcompmgr stopped: both go back to 24 bits, cut to their outlines again.
# The menu is opened each time; without and with a compositor, then its Settings submenu, then
# back: each time its window takes the size its page measured (so that its card is all there is
# inside the margin), and on the way its corners show the desktop, it is never a flat box, and
# without a compositor nothing of it is seen outside its card.
# Leaves screenshots of the panel and the open menu in each state (panel-plain.png, menu-plain.png,
# menu-settings-plain.png, menu-back-plain.png, panel-composited.png, menu-composited.png,
# menu-settings-composited.png, panel-plain-again.png), and the logs, in OUT_DIR (and PZ_SHOT_DIR
# when set).
# Usage: with_display.sh visual_xvfb_test.sh PROGRAM WINDOW_PIXELS OUT_DIR
set -euo pipefail
program=$(realpath "$1")
pixels=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
source "$here/tray_harness.sh"
test_folders "$3"
bus_home "$work/home"

shot() {
  screenshot "$1"
  if [[ -n "${PZ_SHOT_DIR:-}" ]]; then mkdir -p "$PZ_SHOT_DIR" && cp "$out/$1" "$PZ_SHOT_DIR/"; fi
}

# A desktop of one colour that no window of the program has, read at its bottom-left corner, which
# no window covers.
xsetroot -solid '#3a6ea5'
"$pixels" "Pellwick Ziduvid recording" 4 895 > "$work/panel-pixels.log" &
pids+=("$!")
# The menu's card lies inside the 14 px margin of its window, with corners of 14 px.
"$pixels" "Pellwick Ziduvid menu" 4 895 14 14 > "$work/menu-pixels.log" &
pids+=("$!")

# Lines of log $1 after line $2 matching $3, waited for at most $4 seconds; fails saying $5.
wait_after() {
  local deadline=$((SECONDS + $4))
  until tail -n +"$(($2 + 1))" "$1" | grep -qE -- "$3"; do
    if (( SECONDS >= deadline )); then
      tail -n 20 "$1" >&2
      fail "$5"
    fi
    sleep 0.05
  done
}
lines() { wc -l < "$1"; }
# The number of lines of log $1 before its first line after line $2 that matches $3.
before_first() { echo $(($(tail -n +"$(($2 + 1))" "$1" | grep -n -m1 -E -- "$3" | cut -d: -f1) + $2 - 1)); }
# A sample of a window drawn by its page: more than one colour where it differs from the desktop.
drawn="shown=[1-9][0-9]* colours=([2-9]|[1-9][0-9]+) "
# Every sample of log $1 after line $2: the four corners show the desktop, and a window that shows
# more than the one pixel it keeps while its page has not drawn shows its page's drawing; fails
# naming $3.
judge() {
  python3 - "$1" "$2" "$3" <<'PY' || fail "$3: see the samples above"
import re, sys
bad = []
for line in open(sys.argv[1]).read().splitlines()[int(sys.argv[2]):]:
    m = re.match(r"sample \S+ depth=(\d+) \S+ corners=(\d) shown=(\d+) colours=(\d+) black=(\d+)(?: outside=(\d+))?", line)
    if not m:
        continue
    depth, corners, shown, colours, black = map(int, m.groups()[:5])
    outside = int(m.group(6) or 0)
    if corners != 4:
        bad.append(f"corners that are not the desktop ({4 - corners} of 4): {line}")
    elif shown > 1 and colours < 2:
        bad.append(f"a flat box before its page drew: {line}")
    elif depth == 24 and outside > 0:
        # With a compositor the card's shadow falls there.
        bad.append(f"painted outside its card: {line}")
for line in bad[:10]:
    print(f"{sys.argv[3]}: {line}", file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

start_status_area "$work/trayer.log"
root="$work/root"
mkdir -p "$root/State"
# The panel always on screen, so it is shown as soon as the main page tells its first state.
printf '{"visibility":"always"}' > "$root/State/window-shell-preferences.json"
printf '{"completed_version":1}' > "$root/State/onboarding.json"
# The menu page's measured size and the place of its Settings row.
cp "$here/tray_probe.js" "$work/probe.js"
env PZ_TEST_PAGE_SCRIPT="$work/probe.js" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" "$program" --hidden --user-root "$root" > "$work/app.out" 2> "$work/app.err" &
app_pid=$!
pids+=("$app_pid")

# ---- no compositor ----
wait_after "$work/panel-pixels.log" 0 "$drawn" $WAIT_S "the panel never showed its page"
judge "$work/panel-pixels.log" 0 "the panel without a compositor"
! grep -q "depth=32 " "$work/panel-pixels.log" || fail "the panel has a 32-bit visual without a compositor"
shot panel-plain.png

read -r icon ix iy iw ih <<< "$(embedded_icon "$WAIT_S")"
[[ -n "${icon:-}" ]] || fail "the icon never embedded in trayer"
click_icon() { click_at $((ix + iw / 2)) $((iy + ih / 2)); }
# Opens the menu and waits until it shows its page at depth $1 (after line $2 of its log).
open_menu() {
  click_icon
  wait_after "$work/menu-pixels.log" "$2" "depth=$1 .*$drawn" $WAIT_S "the menu never showed its page at depth $1"
}
close_menu() {
  local from
  from=$(lines "$work/menu-pixels.log")
  click_at 640 600
  wait_after "$work/menu-pixels.log" "$from" '^hidden$' $WAIT_S "the menu stayed after a click elsewhere"
}
measures() { grep -c '"key":"measured"' "$work/app.err" || true; }
# Waits until the menu's window, shown at depth $1, has the size its page measured last, the
# measurement after the first $2 ($3 names the menu for a failure).
settled() {
  local size="" last="" _end
  for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
    if (( $(measures) > $2 )); then
      size=$(probe_value <(tac "$work/app.err") measured | jq -r '"\(.width)x\(.height)"')
      last=$(tail -n 1 "$work/menu-pixels.log")
      [[ "$last" =~ depth=$1\ ${size}\+.*$drawn ]] && return 0
    fi
    sleep 0.05
  done
  fail "$3: its page measured ${size:-nothing new}, its window is: ${last:-never shown}"
}
# With the menu open at depth $1: into its Settings submenu, then back, each time waiting for the
# window to take the size its page measured ($2 names the state); the caller judges the samples.
submenu_and_back() {
  local before at frame
  before=$(measures)
  at=$(probe_value <(tac "$work/app.err") settings_at)
  [[ -n "$at" ]] || fail "the menu shows no Settings row"
  frame=$(tail -n 1 "$work/menu-pixels.log" | grep -oE ' [0-9]+x[0-9]+\+[0-9]+\+[0-9]+ ' | tr 'x+' '  ')
  read -r _ _ fx fy <<< "$frame"
  click_at $((fx + $(jq .x <<< "$at"))) $((fy + $(jq .y <<< "$at")))
  settled "$1" "$before" "the Settings submenu $2"
  shot "menu-settings-$2.png"
  before=$(measures)
  xdotool key Escape
  settled "$1" "$before" "the menu back from Settings $2"
  [[ "$2" == plain ]] && shot menu-back-plain.png
  return 0
}
open_menu '[0-9]+' 0
settled 24 0 "the menu"
shot menu-plain.png
submenu_and_back 24 plain
judge "$work/menu-pixels.log" 0 "the menu without a compositor"
! grep -q "depth=32 " "$work/menu-pixels.log" || fail "the menu has a 32-bit visual without a compositor"
close_menu

# ---- a compositor starts ----
panel_from=$(lines "$work/panel-pixels.log")
menu_from=$(lines "$work/menu-pixels.log")
# Until the program hears of it, the compositor shows the panel's old window as it can: judged
# from its first 32-bit sample on.
xcompmgr > "$work/xcompmgr.log" 2>&1 &
compositor=$!
pids+=("$compositor")
wait_after "$work/panel-pixels.log" "$panel_from" "depth=32 .*$drawn" $WAIT_S "the panel did not take the 32-bit visual with a compositor"
judge "$work/panel-pixels.log" "$(before_first "$work/panel-pixels.log" "$panel_from" "depth=32 ")" "the panel with a compositor"
shot panel-composited.png
measured_before=$(measures)
open_menu 32 "$menu_from"
settled 32 "$((measured_before - 1))" "the menu with a compositor"
judge "$work/menu-pixels.log" "$menu_from" "the menu with a compositor"
shot menu-composited.png
menu_from=$(lines "$work/menu-pixels.log")
submenu_and_back 32 composited
judge "$work/menu-pixels.log" "$menu_from" "the menu into its Settings submenu and back with a compositor"
close_menu

# ---- the compositor stops ----
# Until the program hears of it, the panel's RGBA window is shown by the server alone: judged from
# its first 24-bit sample on.
kill "$compositor"
wait "$compositor" 2>/dev/null || true
panel_from=$(lines "$work/panel-pixels.log")
wait_after "$work/panel-pixels.log" "$panel_from" "depth=24 .*$drawn" $WAIT_S "the panel did not go back to the 24-bit visual"
judge "$work/panel-pixels.log" "$(before_first "$work/panel-pixels.log" "$panel_from" "depth=24 ")" "the panel after the compositor stopped"
shot panel-plain-again.png
menu_from=$(lines "$work/menu-pixels.log")
open_menu 24 "$menu_from"
judge "$work/menu-pixels.log" "$menu_from" "the menu after the compositor stopped"
close_menu

kill -TERM "$app_pid"
wait "$app_pid" || fail "the program did not quit cleanly"
echo "the panel and the tray menu with and without a compositor: all checks passed"
