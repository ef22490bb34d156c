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
  local _end
  for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
    [[ "$(xdotool getmouselocation --shell | sed -n '1,2p' | tr '\n' ' ')" == "X=$1 Y=$2 " ]] && break
    sleep 0.01
  done
  xdotool click 1
}

# The status area's window that holds the program's icon, as "X Y WIDTH HEIGHT" on the screen;
# nothing when no area holds it.
status_area_frame() {
  local area
  for area in $(xdotool search --class trayer 2>/dev/null); do
    if xwininfo -id "$area" -tree 2>/dev/null | grep -q '("pellwick-dictate"'; then
      xwininfo -id "$area" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF}
        /Height:/{h=$NF} END{print x, y, w, h}'
      return 0
    fi
  done
}

# How many plainly red pixels (the recording dot's) and how many dark ones (a light theme's text
# colour, which the ready mark is painted in) the screen holds in the rectangle $2 $3 $4 $5 (X Y
# WIDTH HEIGHT), as "RED DARK"; the rectangle is kept as PNG $1, and four times larger as $1 with
# ".x4.png".
strip_pixels() {
  ffmpeg -loglevel error -y -f x11grab -video_size "$4x$5" -i "$DISPLAY+$2,$3" -frames:v 1 "$1"
  ffmpeg -loglevel error -y -i "$1" -vf "scale=iw*4:ih*4:flags=neighbor" "${1%.png}.x4.png"
  ffmpeg -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 - | python3 -c '
import sys
data = sys.stdin.buffer.read()
pixels = list(zip(data[0::3], data[1::3], data[2::3]))
red = sum(1 for r, g, b in pixels if r > 180 and g < 110 and b < 110)
dark = sum(1 for r, g, b in pixels if max(r, g, b) < 90)
print(red, dark)'
}
