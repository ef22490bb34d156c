#!/usr/bin/env bash
# Benchmark of the tray menu's opening, run by hand: the real pellwick-dictate with its icon in an
# XEmbed status area (trayer) on the display, D-Bus session and window manager that with_display.sh
# starts. CLICKS times: an xdotool click on the icon, then the time until the menu window is mapped
# (viewable); a second click closes it before the next round. Prints p50 and p95 in ms with the
# machine's load before and after.
# The mapping is seen by polling xwininfo in a tight loop: it is seen up to about 5 ms late.
# Usage: with_display.sh tray_bench.sh PROGRAM [CLICKS]
set -euo pipefail
program=$(realpath "$1")
clicks=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/harness.sh"
source "$here/tray_harness.sh"
bus_home "$work/home"

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

start_status_area "$work/trayer.log"
mkdir -p "$work/root/State"
printf '{"completed_version":1}' > "$work/root/State/onboarding.json"
: > "$work/app.err"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" "$program" --user-root "$work/root" > /dev/null 2> "$work/app.err" &
app=$!
pids+=("$app")
read -r icon ix iy iw ih <<< "$(embedded_icon 90)"
[[ -n "${icon:-}" ]] || fail "the icon never embedded in trayer"
wait_line "$work/app.err" "dictation: the session page's first state arrived" 90
click_icon() { click_at $((ix + iw / 2)) $((iy + ih / 2)); }

# A first opening finds the menu's window (made once, then only shown and hidden).
click_icon
menu=""
for _ in $(seq 900); do menu=$(visible_menu); [[ -n "$menu" ]] && break; sleep 0.1; done
[[ -n "$menu" ]] || fail "no menu after a click on the icon"
click_icon
for _ in $(seq 100); do viewable "$menu" || break; sleep 0.05; done

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
times=()
for round in $(seq "$clicks"); do
  sleep 0.5  # the closing settles: the next click must not land on a menu still counted as shown
  viewable "$menu" && fail "round $round: the menu is still shown before the click"
  # The pointer rests on the icon since the first click: only the button's press and release are timed.
  began=$(now_us)
  xdotool click 1
  deadline=$((SECONDS + 90))
  until viewable "$menu"; do (( SECONDS < deadline )) || fail "round $round: no menu within 90 s"; done
  times+=($(( ($(now_us) - began) / 1000 )))
  xdotool click 1
  for _ in $(seq 200); do viewable "$menu" || break; sleep 0.05; done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
pick() { echo "${sorted[$(( ($1 * ${#sorted[@]} + 99) / 100 - 1 ))]}"; }
echo "icon click to menu window mapped over $clicks clicks: p50 $(pick 50) ms, p95 $(pick 95) ms (min ${sorted[0]}, max ${sorted[-1]})"
kill -TERM "$app"
wait "$app" || true
