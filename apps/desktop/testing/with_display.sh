#!/usr/bin/env bash
# Runs a command on a display of its own: Xvfb, a D-Bus session and openbox (a window manager keeps
# _NET_ACTIVE_WINDOW and gives new windows the focus; the command waits for what it needs from it),
# all stopped afterwards. Xvfb picks a free display number itself and reports it once it listens,
# so tests run side by side never share a display (choosing a number first and starting the server
# after races with the next test doing the same). It never resets: a server resets when its last
# client leaves, and refuses connections meanwhile, which a test that closes its connections and
# opens new ones would hit whenever the window manager has not connected yet. The command's exit
# status is this script's.
# Usage: with_display.sh COMMAND [ARGS...]
set -euo pipefail
if [[ -z "${PZ_DISPLAY_INNER:-}" ]]; then
  work=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  for _ in $(seq 400); do
    [[ -s "$work/display" ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "Xvfb did not start:" >&2
      cat "$work/xvfb.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  [[ -s "$work/display" ]] || { echo "Xvfb did not report its display within 20 s" >&2; exit 1; }
  DISPLAY=":$(head -n1 "$work/display")" PZ_DISPLAY_INNER=1 dbus-run-session -- "$0" "$@"
  exit 0
fi
openbox >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill "$openbox_pid" 2>/dev/null || true' EXIT
"$@"
