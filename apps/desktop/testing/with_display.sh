#!/usr/bin/env bash
# Runs a command on a display of its own: Xvfb, a D-Bus session and openbox (a window manager keeps
# _NET_ACTIVE_WINDOW and gives new windows the focus; the command waits for what it needs from it),
# all stopped afterwards. Xvfb picks a free display number itself and reports it once it listens,
# so tests run side by side never share a display (choosing a number first and starting the server
# after races with the next test doing the same). It never resets: a server resets when its last
# client leaves, and refuses connections meanwhile, which a test that closes its connections and
# opens new ones would hit whenever the window manager has not connected yet. The command's exit
# status is this script's.
# With --two-monitors first, the display is instead an Xorg server on the dummy driver with two
# 640 x 900 outputs side by side on the same 1280 x 900 screen: Xvfb has a single output, and GDK
# drops a RandR monitor that has none (one split off with `xrandr --setmonitor ... none`), so only
# real outputs give a GTK program two monitors.
# Usage: with_display.sh [--two-monitors] COMMAND [ARGS...]
set -euo pipefail
if [[ -z "${PZ_DISPLAY_INNER:-}" ]]; then
  work=$(mktemp -d)
  two=0
  # Each repaint of a window without a compositor has the server make and free a window-sized
  # picture. glibc serves allocations that large with fresh mappings unless an earlier free raised
  # its threshold, so depending on the order of a run's first allocations the server either reuses
  # its heap or page-faults every frame: about 5 % of a core against 70 % while the main window
  # animates, with every client's round trip waiting behind it. A fixed threshold keeps the
  # server in the first mode every run. Only the server gets it: the clients' memory is measured.
  server_malloc=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=134217728
  if [[ "${1:-}" == --two-monitors ]]; then
    two=1
    shift
  fi
  if (( two )); then
    # Each output has its own monitor section, which is what makes the dummy driver call it
    # connected; the second is placed right of the first once the server runs.
    mkdir "$work/conf.d"
    cat > "$work/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
  Option "Monitor-DUMMY0" "left"
  Option "Monitor-DUMMY1" "right"
EndSection
Section "Monitor"
  Identifier "left"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "640x900" 35.0 640 648 656 664 900 901 902 903
EndSection
Section "Monitor"
  Identifier "right"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "640x900" 35.0 640 648 656 664 900 901 902 903
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "left"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 1280 900
    Modes "640x900"
  EndSubSection
EndSection
CONF
    # A test machine may have no console at all, and runs other tests' servers beside this one:
    # -sharevts keeps the server on whatever virtual terminal is active (it neither allocates nor
    # switches to one of its own, which would stop a neighbouring server from drawing) and starts
    # without one where there is no /dev/tty0; the log stays in the work folder.
    command -v Xorg >/dev/null || {
      echo "Two monitors need Xorg with the dummy driver (xserver-xorg-core, xserver-xorg-video-dummy)" >&2
      exit 1
    }
    GLIBC_TUNABLES=$server_malloc Xorg -displayfd 3 -config "$work/xorg.conf" -configdir "$work/conf.d" \
      -nolisten tcp -noreset -sharevts -novtswitch -logfile "$work/xorg.log" 3>"$work/display" >"$work/xvfb.log" 2>&1 </dev/null &
  else
    GLIBC_TUNABLES=$server_malloc Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  fi
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  server_log() {
    cat "$work/xvfb.log" >&2
    [[ -f "$work/xorg.log" ]] && grep -E '\((EE|WW)\)|Fatal' "$work/xorg.log" >&2
    return 0
  }
  for _ in $(seq 1200); do
    [[ -s "$work/display" ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "The X server did not start:" >&2
      server_log
      exit 1
    fi
    sleep 0.05
  done
  [[ -s "$work/display" ]] || { echo "The X server did not report its display within 60 s" >&2; server_log; exit 1; }
  if (( two )); then
    DISPLAY=":$(head -n1 "$work/display")" xrandr --addmode DUMMY1 640x900
    DISPLAY=":$(head -n1 "$work/display")" xrandr --output DUMMY1 --mode 640x900 --right-of DUMMY0
    # The test means two monitors: one would pass its placement checks for the wrong reason.
    monitors=$(DISPLAY=":$(head -n1 "$work/display")" xrandr --listmonitors | head -n1)
    if [[ "$monitors" != "Monitors: 2" ]]; then
      echo "The dummy server shows \"$monitors\", not two monitors:" >&2
      DISPLAY=":$(head -n1 "$work/display")" xrandr >&2 || true
      server_log
      exit 1
    fi
  fi
  DISPLAY=":$(head -n1 "$work/display")" PZ_DISPLAY_INNER=1 dbus-run-session -- "$0" "$@"
  exit 0
fi
openbox >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill "$openbox_pid" 2>/dev/null || true' EXIT
"$@"
