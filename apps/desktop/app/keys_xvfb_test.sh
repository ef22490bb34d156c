#!/usr/bin/env bash
# The recording shortcut of the real pellwick-dictate on a display of its own (Xvfb, openbox, a
# D-Bus session), typed with xdotool: the key hook's XInput2 watch and the key grabs against a real X
# server. The main page's real session owner records from the test microphone (silence); the page
# script (testdata/keys_probe.js) reports every command it gets:
#   - hold mode: holding Ctrl+Shift+Space starts a dictation, letting go stops that same session;
#   - toggle mode: one press starts, the next press stops, releases send nothing;
#   - the cancel shortcut (Ctrl+Shift+F10) cancels the running dictation;
#   - with the default preferences (recording Fn) the reserved hotkey Ctrl+Shift+F9 records;
#   - a save whose new recording hotkey another client holds (HOLDER, with Ctrl+Alt+D) answers the
#     in-use sentence, leaves the file as it was, and the old shortcut still records.
# Usage: with_display.sh keys_xvfb_test.sh PROGRAM HOLDER
set -euo pipefail
program=$(realpath "$1")
holder=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)


work=$(mktemp -d)
app_pid=""
holder_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$holder_pid" ]] && kill "$holder_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/../testing/harness.sh"
# The n-th command line's field, e.g. nth_command 2 action.
nth_command() { grep -- '"key":"command"' "$work/app.err" | sed -n "$1p" | sed -E "s/.*\"$2\":(\"[^\"]*\"|[a-z]+).*/\1/" | tr -d '"'; }

# The real session owner records what the test microphone plays: a minute of silence.
sox -n -r 16000 -c 1 -b 16 "$work/silence.wav" trim 0 60

run_app() {  # $1: toggle (true/false)
  local root="$work/root-$1"
  mkdir -p "$root/State"
  printf '{"recording":"Ctrl+Shift+Space","cancel":"Ctrl+Shift+F10","toggle":%s}' "$1" > "$root/State/window-shell-preferences.json"
  : > "$work/app.err"
  PZ_TEST_MICROPHONE_WAV="$work/silence.wav" PZ_TEST_PAGE_SCRIPT="$here/testdata/keys_probe.js" \
    "$program" --user-root "$root" > "$work/app.out" 2> "$work/app.err" &
  app_pid=$!
  wait_count "$work/app.err" 1 '"key":"ready"'
  # Until the hook watches, the key grabs alone carry the shortcut; the run tests the hook.
  wait_count "$work/app.err" 1 'key hook: watching the keyboard'
  # The earliest moment a press starts a dictation: the page's first state has reached the native
  # side. The hold run below presses right then.
  wait_count "$work/app.err" 1 "dictation: the session page's first state arrived"
}
stop_app() {
  kill -TERM "$app_pid"
  wait "$app_pid" || fail "the application did not quit cleanly"
  app_pid=""
}

# ---- hold mode ----
run_app false
xdotool keydown ctrl+shift+space
wait_count "$work/app.err" 1 '"key":"command"'
xdotool keyup space keyup shift keyup ctrl
wait_count "$work/app.err" 2 '"key":"command"'
[[ "$(nth_command 1 action)" == start ]] || fail "hold: first command $(nth_command 1 action)"
[[ "$(nth_command 2 action)" == stop ]] || fail "hold: second command $(nth_command 2 action)"
[[ "$(nth_command 1 session_id)" == "$(nth_command 2 session_id)" ]] || fail "hold: the stop went to another session"
[[ "$(nth_command 2 epoch_ok)" == true ]] || fail "hold: the stop carried another epoch"
# The cancel shortcut during a dictation: Space goes up while Ctrl+Shift stay down (the chord stays
# down with them), then F10 completes Ctrl+Shift+F10.
xdotool keydown ctrl+shift+space
wait_count "$work/app.err" 3 '"key":"command"'
xdotool keyup space
xdotool key F10
wait_count "$work/app.err" 4 '"key":"command"'
[[ "$(nth_command 4 action)" == cancel ]] || fail "cancel: $(nth_command 4 action)"
[[ "$(nth_command 4 session_id)" == "$(nth_command 3 session_id)" ]] || fail "cancel: another session"
wait_count "$work/app.err" 1 '"key":"settled"'
xdotool keyup shift keyup ctrl
# The release after a cancel finds the page's session gone; nothing more is sent.
wait_count "$work/app.err" 2 '"chord":"recording","pressed":false'
stop_app
# The release after the cancel still sends the stop of the session it started, which the owner has
# already ended; nothing else may follow.
commands=$(grep -c '"key":"command"' "$work/app.err")
(( commands == 4 || commands == 5 )) || fail "hold: $commands commands"
if (( commands == 5 )); then
  [[ "$(nth_command 5 action)" == stop && "$(nth_command 5 session_id)" == "$(nth_command 3 session_id)" ]] ||
    fail "hold: after the cancel, $(nth_command 5 action) for another session"
fi

# ---- toggle mode ----
run_app true
xdotool key ctrl+shift+space
wait_count "$work/app.err" 1 '"key":"command"'
wait_count "$work/app.err" 1 '"chord":"recording","pressed":false'
xdotool key ctrl+shift+space
wait_count "$work/app.err" 2 '"key":"command"'
wait_count "$work/app.err" 2 '"chord":"recording","pressed":false'
[[ "$(nth_command 1 action)" == start ]] || fail "toggle: first command $(nth_command 1 action)"
[[ "$(nth_command 2 action)" == stop ]] || fail "toggle: second command $(nth_command 2 action)"
[[ "$(nth_command 1 session_id)" == "$(nth_command 2 session_id)" ]] || fail "toggle: the stop went to another session"
stop_app
(( $(grep -c '"key":"command"' "$work/app.err") == 2 )) || fail "toggle: extra commands"

# ---- default preferences: Fn records through the reserved hotkey ----
run_default() {  # $1: root, $2: page script; no preferences file
  mkdir -p "$1/State"
  : > "$work/app.err"
  PZ_TEST_MICROPHONE_WAV="$work/silence.wav" PZ_TEST_PAGE_SCRIPT="$2" \
    "$program" --user-root "$1" > "$work/app.out" 2> "$work/app.err" &
  app_pid=$!
  wait_count "$work/app.err" 1 '"key":"ready"'
  wait_count "$work/app.err" 1 'key hook: watching the keyboard'
  wait_count "$work/app.err" 1 "dictation: the session page's first state arrived"
}
run_default "$work/root-default" "$here/testdata/keys_probe.js"
xdotool key ctrl+shift+F9
wait_count "$work/app.err" 1 '"key":"command"'
[[ "$(nth_command 1 action)" == start ]] || fail "fallback: first command $(nth_command 1 action)"
stop_app

# ---- a refused save keeps the old hotkey ----
# The holder keeps Ctrl+Alt+D until its standard input (a pipe the test holds open) closes.
mkfifo "$work/holder.in"
"$holder" < "$work/holder.in" > "$work/holder.out" 2> "$work/holder.err" &
holder_pid=$!
exec 3> "$work/holder.in"
wait_count "$work/holder.out" 1 '^holding$'
mkdir -p "$work/root-save/State"
printf '{"recording":"Ctrl+Shift+Space","cancel":"Ctrl+Shift+F10","toggle":true}' \
  > "$work/root-save/State/window-shell-preferences.json"
cp "$work/root-save/State/window-shell-preferences.json" "$work/preferences.before"
: > "$work/app.err"
PZ_TEST_MICROPHONE_WAV="$work/silence.wav" PZ_TEST_PAGE_SCRIPT="$here/testdata/keys_save_probe.js" \
  "$program" --user-root "$work/root-save" > "$work/app.out" 2> "$work/app.err" &
app_pid=$!
wait_count "$work/app.err" 1 '"key":"saved"'
grep -q '"key":"saved","value":"Shortcut is already in use. Previous settings retained."' "$work/app.err" ||
  fail "save: $(grep '"key":"saved"' "$work/app.err")"
cmp -s "$work/preferences.before" "$work/root-save/State/window-shell-preferences.json" || fail "save: the file changed"
wait_count "$work/app.err" 1 'key hook: watching the keyboard'
xdotool key ctrl+shift+space
wait_count "$work/app.err" 1 '"key":"command"'
[[ "$(nth_command 1 action)" == start ]] || fail "save: the old shortcut sent $(nth_command 1 action)"
stop_app
exec 3>&-
wait "$holder_pid" || fail "the holder did not quit cleanly"
holder_pid=""

echo "shortcuts under Xvfb: all checks passed"
