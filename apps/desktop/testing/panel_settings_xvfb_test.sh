#!/usr/bin/env bash
# The floating panel of the real pellwick-dictate follows a saved change of its own preferences at
# once, as the Settings page saves them: shown always, it is 112 x 44 at the bottom centre; scale 2
# makes it 224 x 88 there; "top" moves it 24 px below the top edge; "off" takes it off the screen.
# Then the panel's settings show its live preview drawn. Leaves screenshots of the scale-2 panel at
# the top (panel-settings-top.png) and of the preview (panel-settings-preview.png), and the logs in
# OUT_DIR.
# Usage: with_display.sh panel_settings_xvfb_test.sh PROGRAM OUT_DIR
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
test_folders "$2"
bus_home "$work/home"

root="$work/root"
mkdir -p "$root/State"
printf '{"visibility":"always","placement":"bottom","scale":1}' > "$root/State/window-shell-preferences.json"
printf '{"completed_version":1}' > "$root/State/onboarding.json"
cat "$here/probe_prelude.js" "$here/panel_settings_probe.js" > "$work/probe.js"
launch_app app "$root" PZ_TEST_PAGE_SCRIPT="$work/probe.js"
wait_line "$work/app.err" '"key":"ready","value":true'
wait_line "$work/app.err" "dictation: the session page's first state arrived"

panel_window() { xdotool search --onlyvisible --name '^Pellwick Ziduvid recording$' 2>/dev/null | head -1 || true; }
main=""
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  main=$(xdotool search --onlyvisible --pid "$app_pid" --name '^Pellwick Ziduvid$' 2>/dev/null | head -1) || true
  [[ -n "$main" ]] && break
  sleep 0.1
done
[[ -n "$main" ]] || fail "no main window"

# Waits until the panel is on screen with geometry X Y WIDTH HEIGHT ($2..$5), for what $1 names.
expect_panel() {
  local what=$1 want="$2 $3 $4 $5" got="" _end
  for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
    local panel
    panel=$(panel_window)
    if [[ -n "$panel" ]]; then
      eval "$(xdotool getwindowgeometry --shell "$panel")"
      got="$X $Y $WIDTH $HEIGHT"
      [[ "$got" == "$want" ]] && return 0
    fi
    sleep 0.1
  done
  fail "$what: the panel is at (x y w h) '${got:-not on screen}', not '$want'"
}
# The next change, typed into the main window as F8.
save_step() {
  xdotool windowactivate --sync "$main"
  xdotool key F8
  wait_count "$work/app.err" "$1" '"key":"saved"'
  [[ "$(grep '"key":"saved"' "$work/app.err" | tail -1)" == *'"ok":true'* ]] ||
    fail "save $1: $(grep '"key":"saved"' "$work/app.err" | tail -1)"
}

# The 1280 x 900 screen of with_display.sh.
expect_panel "shown always" $(((1280 - 112) / 2)) $((900 - 44 - 24)) 112 44
save_step 1
expect_panel "scale 2" $(((1280 - 224) / 2)) $((900 - 88 - 24)) 224 88
save_step 2
expect_panel "top" $(((1280 - 224) / 2)) 24 224 88
screenshot panel-settings-top.png
save_step 3
wait_until '[[ -z "$(panel_window)" ]]'
[[ -z "$(panel_window)" ]] || fail "the panel is still on screen after it was switched off"

# Settings' live preview shows the panel page in a frame of the main window, which the window's
# navigation rule must let in.
xdotool windowactivate --sync "$main"
xdotool key F8
wait_line "$work/app.err" '"key":"preview"'
preview=$(grep '"key":"preview"' "$work/app.err" | tail -1)
[[ "$preview" == *'"width":'* ]] || fail "the panel preview in Settings: $preview"
screenshot panel-settings-preview.png

quit_app
echo "the floating panel follows its saved preferences: all checks passed"
