#!/usr/bin/env bash
# Launch at login with the real program and the desktop's own reader of autostart entries:
#   - the program, copied into an install tree of its own and run on the default data root, turns
#     launch at login on from its page; the entry it writes loads with GIO's desktop-entry reader
#     (`gio launch` goes through g_desktop_app_info_new_from_filename) and its Exec line, run as
#     written, starts the program with autostart=true in startup.log;
#   - the same request from a run with --user-root is refused with the custom-data-folder sentence
#     and writes no entry.
# Usage: with_display.sh login_item_xvfb_test.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  pkill -TERM -f "^$work/tree/bin/pellwick-dictate" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/../testing/harness.sh"

# An install tree: the program and a packaged-runtime manifest that lists nothing.
mkdir -p "$work/tree/bin" "$work/tree/Resources"
cp "$program" "$work/tree/bin/pellwick-dictate"
printf '[]' > "$work/tree/Resources/runtime-manifest.json"
installed="$work/tree/bin/pellwick-dictate"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
unset XDG_DATA_HOME
mkdir -p "$HOME"
entry="$XDG_CONFIG_HOME/autostart/com.pellwick.dictate.desktop"
root="$HOME/.local/share/com.pellwick.dictate"

# ---- the installed program on the default root turns launch at login on ----
PZ_TEST_PAGE_SCRIPT="$here/testdata/login_item_probe.js" "$installed" > "$work/app.out" 2> "$work/app.err" &
app_pid=$!
wait_line "$work/app.err" '"key":"saved"'
grep -q '"key":"saved","value":"ok"' "$work/app.err" || fail "the save was refused: $(grep '"key":"saved"' "$work/app.err")"
wait_line "$work/app.err" '"key":"settings"'
grep -q '"key":"settings","value":{[^}]*"launch_at_login":true' "$work/app.err" ||
  fail "the login item does not read as on: $(grep '"key":"settings"' "$work/app.err")"
[[ -f "$entry" ]] || fail "no autostart entry at $entry"
grep -qxF "Exec=\"$installed\" --autostart" "$entry" || fail "the entry's Exec line: $(grep '^Exec=' "$entry")"
grep -q '"launch_at_login":true' "$root/State/system.json" || fail "system.json: $(cat "$root/State/system.json")"
kill -TERM "$app_pid"
wait "$app_pid" || fail "the program did not quit cleanly"
app_pid=""

# ---- the entry, read and run by GIO as a session would ----
: > "$root/State/startup.log"
gio launch "$entry" > "$work/launched.out" 2> "$work/launched.err" || fail "gio could not launch the entry: $(cat "$work/launched.err")"
wait_line "$root/State/startup.log" 'autostart=true'
pkill -TERM -f "^$installed --autostart" || fail "the launched program is not running"
wait_until '! pgrep -f "^$installed --autostart" > /dev/null'
pgrep -f "^$installed --autostart" > /dev/null && fail "the launched program did not quit"

# ---- a custom data folder refuses, and leaves the entry alone ----
rm "$entry"
: > "$work/app.err"
PZ_TEST_PAGE_SCRIPT="$here/testdata/login_item_probe.js" "$installed" --user-root "$work/custom" \
  > "$work/app.out" 2> "$work/app.err" &
app_pid=$!
wait_line "$work/app.err" '"key":"saved"'
grep -q '"key":"saved","value":"Launch at login is unavailable with a custom data folder. Open the installed Pellwick Ziduvid app normally."' "$work/app.err" ||
  fail "a custom data folder: $(grep '"key":"saved"' "$work/app.err")"
[[ ! -e "$entry" ]] || fail "a refused save wrote an entry"
kill -TERM "$app_pid"
wait "$app_pid" || fail "the custom-root program did not quit cleanly"
app_pid=""
echo "login item: ok"
