#!/usr/bin/env bash
# Runs a command on a display of its own: Xvfb, a D-Bus session and openbox (a window manager keeps
# _NET_ACTIVE_WINDOW and gives new windows the focus; the command waits for what it needs from it),
# all stopped afterwards. The command's exit
# status is this script's. Usage: with_display.sh COMMAND [ARGS...]
set -euo pipefail
if [[ -z "${PZ_DISPLAY_INNER:-}" ]]; then
  exec env PZ_DISPLAY_INNER=1 xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- "$0" "$@"
fi
openbox >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill "$openbox_pid" 2>/dev/null || true' EXIT
"$@"
