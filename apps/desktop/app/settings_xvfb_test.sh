#!/usr/bin/env bash
# The settings window of the real pellwick-dictate on a display of its own (Xvfb, openbox, a D-Bus
# session) with a Secret Service the test starts (gnome-keyring, unlocked): in API keys, "Add key…"
# opens the real zenity prompt, a key typed into it lands in the Secret Service and the row says so;
# "Remove key…" and "Remove key" delete the item again. In About, "Check for updates" in this build
# (no reachable feed, no trust key) ends in "Could not check for updates" with the native side's
# sentence. The page side is testdata/settings_probe.js.
# PZ_SHOT_DIR, when set, receives a screenshot of the key prompt.
# Usage: with_display.sh settings_xvfb_test.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../testing/harness.sh"
line() { grep -m1 -- "$2" "$1" || true; }

work=$(mktemp -d)
keyring_pid=""
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  [[ -n "$keyring_pid" ]] && kill "$keyring_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[[ -n "${PZ_KEEP:-}" ]] && trap - EXIT

# The Secret Service, unlocked with a password of its own, in the test's home and bus.
bus_home "$work/home"
mkdir -p "$work/home/run" && chmod 700 "$work/home/run"
printf 'test-password' | HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CONFIG_HOME="$work/home/.config" gnome-keyring-daemon --foreground --unlock --components=secrets \
  > "$work/keyring.log" 2>&1 &
keyring_pid=$!
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.1
done
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true || fail "no Secret Service: $(cat "$work/keyring.log")"
# The paths of the items the program keeps under its own service name.
items() {
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.SearchItems "{'service': 'com.pellwick.dictate'}"
}

root="$work/root"
mkdir -p "$root/State"
printf '{"completed_version":1}' > "$root/State/onboarding.json"
: > "$work/app.err"
cat "$here/../testing/probe_prelude.js" "$here/testdata/settings_probe.js" > "$work/probe.js"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" PZ_TEST_PAGE_SCRIPT="$work/probe.js" \
  "$program" --user-root "$root" > /dev/null 2> "$work/app.err" &
pid=$!

# ---- "Add key…": the real prompt, a typed key, the item in the Secret Service ----
wait_line "$work/app.err" '"key":"key_add"'
[[ "$(line "$work/app.err" '"key":"key_add"')" == *'"value":"clicked"'* ]] || fail "add: $(line "$work/app.err" '"key":"key_add"')"
dialog=""
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  dialog=$(xdotool search --onlyvisible --name '^Enter your gemini API key$' 2>/dev/null | head -1) || true
  [[ -n "$dialog" ]] && break
  sleep 0.1
done
[[ -n "$dialog" ]] || fail "no key prompt"
xdotool windowactivate --sync "$dialog"
xdotool type --delay 20 "AIza-settings-test-key"
if [[ -n "${PZ_SHOT_DIR:-}" ]]; then
  ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$PZ_SHOT_DIR/key-prompt.png"
fi
xdotool key --clearmodifiers Return
wait_line "$work/app.err" '"key":"key_stored"'
[[ "$(line "$work/app.err" '"key":"key_stored"')" == *'"value":"Gemini key stored."'* ]] || \
  fail "stored: $(line "$work/app.err" '"key":"key_stored"')"
found=$(items)
[[ "$found" =~ ^\(\[objectpath\ \'/org/freedesktop/secrets/collection/[^\']+\'\],\ @ao\ \[\]\)$ ]] || \
  fail "the Secret Service does not hold exactly one unlocked item of the program: $found"

# ---- "Remove key…" then "Remove key": the item goes ----
main=$(xdotool search --onlyvisible --pid "$pid" --name '^Pellwick Ziduvid$' | head -1)
[[ -n "$main" ]] || fail "no main window"
xdotool windowactivate --sync "$main" key --clearmodifiers F9
wait_line "$work/app.err" '"key":"key_removed"'
[[ "$(line "$work/app.err" '"key":"key_removed"')" == *'"value":"absent"'* ]] || \
  fail "removed: $(line "$work/app.err" '"key":"key_removed"')"
found=$(items)
[[ "$found" == "(@ao [], @ao [])" ]] || fail "the item stayed in the Secret Service: $found"

# ---- "Check for updates" with no feed and no trust key ----
wait_line "$work/app.err" '"key":"update_check"' 150
check=$(line "$work/app.err" '"key":"update_check"')
[[ "$check" == *'"value":{"headline":"Could not check for updates","problem":"'?*'"}'* ]] || fail "update check: $check"
echo "the update check's sentence: $(sed -E 's/.*"problem":"([^"]*)".*/\1/' <<< "$check")"

kill -TERM "$pid"
wait "$pid" || fail "the program did not quit cleanly"
pid=""
echo "settings under Xvfb: all checks passed"
