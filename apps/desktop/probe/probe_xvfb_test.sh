#!/usr/bin/env bash
# The real pellwick-dictate in probe mode on a display of its own (Xvfb, openbox, a D-Bus session):
# a probe folder prepared through the stores (one interrupted native recording from two days ago,
# and its finished job whose raw transcript is the fixture text) is checked by the compiled-in
# self-check script, which writes probe.json and ends the run with status 0 when every check
# passed; the overlay probe writes its own file beside it. Another program's window (a GTK entry)
# is in front while the probe runs, so each of the overlay probe's rounds must see the panel shown
# without taking the focus from it.
# Usage: with_display.sh probe_xvfb_test.sh PROGRAM FIXTURE TEXT_ENTRY
set -euo pipefail
program=$(realpath "$1")
fixture=$(realpath "$2")
target=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../testing/harness.sh"

work=$(mktemp -d)
target_pid=""
trap '[[ -n "$target_pid" ]] && kill "$target_pid" 2>/dev/null; rm -rf "$work"' EXIT
[[ -n "${PZ_KEEP:-}" ]] && trap - EXIT
mkdir -p "$work/home"
dbus-update-activation-environment HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
root="$work/probe"
"$fixture" "$root" > "$work/fixture.out" || fail "fixture: $(cat "$work/fixture.out")"
# A page script that does nothing: it only has the pages' console written to the output.
echo '// console to standard output' > "$work/page.js"

"$target" > "$work/target.out" &
target_pid=$!
wait_line "$work/target.out" '^ready$'
xdotool windowactivate --sync "$(xdotool search --sync --onlyvisible --name '^Paste target$' | head -1)"

status=0
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" PZ_TEST_PAGE_SCRIPT="$work/page.js" \
  timeout 120 "$program" --probe "$root" > "$work/app.out" 2> "$work/app.err" || status=$?
show() { echo "--- output"; tail -n 30 "$work/app.out" "$work/app.err"; }
[[ $status -eq 0 ]] || { show; fail "probe run exited $status"; }
expected='{"api_health":true,"desktop_setup":true,"identical_retained_audio":true,"microphone_disabled":true,'
expected+='"multipart_upload":true,"native_registration":true,"native_storage":true,"owner_ready":true,'
expected+='"page_mounted":true,"raw_history_restored":true,"recovered_audio":true,"storage_date_preview":true,'
expected+='"storage_invalid_confirmation":true,"storage_usage":true}'
[[ "$(cat "$root/probe.json")" == "$expected" ]] || { show; fail "probe.json: $(cat "$root/probe.json")"; }
overlay=$(cat "$root/macos-overlay-probe.json" 2>/dev/null) || fail "no macos-overlay-probe.json"
# The panel shows without taking the focus from the application in front, in every round.
[[ "$overlay" == '{"visible_without_key_or_app_activation":[true,true,true]}' ]] || fail "overlay probe: $overlay"
echo "probe.json: $(cat "$root/probe.json")"
echo "overlay probe: $overlay"
