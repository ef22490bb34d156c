# Shell helpers of the tray tests under Xvfb: an XEmbed status area (trayer) and the program's icon
# in it; sourced after harness.sh.

# Starts trayer at the top right of the screen as a dock that keeps its strip out of the work area;
# appends its process id to the caller's `pids`.
start_status_area() {
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true --SetPartialStrut true \
    --transparent false > "$1" 2>&1 &
  pids+=("$!")
}

# The embedded icon of the program as "WINDOW X Y WIDTH HEIGHT" (absolute position), waiting at most
# $1 seconds for trayer to hold it; nothing when it never does.
embedded_icon() {
  local deadline=$((SECONDS + $1)) area found
  while (( SECONDS < deadline )); do
    for area in $(xdotool search --class trayer 2>/dev/null); do
      # A line of the tree: 0xc00012 "Pellwick Ziduvid": ("pellwick-dictate" ...)  18x22+0+0  +1261+1
      found=$(xwininfo -id "$area" -tree 2>/dev/null | awk '/\("pellwick-dictate"/ {
          split($(NF-1), size, /[x+]/); split($NF, at, /\+/); print $1, at[2], at[3], size[1], size[2]; exit }')
      if [[ -n "$found" ]]; then echo "$found"; return 0; fi
    done
    sleep 0.2
  done
}

# The tray menu's window when it is on screen; nothing otherwise.
visible_menu() { xdotool search --onlyvisible --name '^Pellwick Ziduvid menu$' 2>/dev/null | head -1 || true; }

# A left click at the screen point $1 $2 once the pointer is there. Not `mousemove --sync`: when the
# pointer already rests on the point, xdotool waits for a motion that never comes and gives up only
# after about 15 s, so a second click on the same icon would arrive that much later.
click_at() {
  xdotool mousemove "$1" "$2"
  local _
  for _ in $(seq 500); do
    [[ "$(xdotool getmouselocation --shell | sed -n '1,2p' | tr '\n' ' ')" == "X=$1 Y=$2 " ]] && break
    sleep 0.01
  done
  xdotool click 1
}
