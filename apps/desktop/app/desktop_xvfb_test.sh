#!/usr/bin/env bash
# The real pellwick-dictate in WebKitGTK windows on a display of its own (Xvfb, openbox, a D-Bus
# session), driven by a page script that reports on the console (testdata/page_probe.js):
#   - the main page loads from the custom scheme, gets data_location over IPC and a 200 from
#     /api/v1/health with the security headers; the tray and panel pages get "Untrusted document."
#     and their timers are not slowed while their windows stay hidden; the dictionary tab's
#     demonstration video plays from the custom scheme; the status chip shows what the setup read
#     through the relay says of a fresh folder; the Statistics export lands as a file; a 3 MiB
#     Blob uploaded in 1 MiB PATCH chunks is stored whole;
#   - a second instance on the same --user-root exits 2 once its alert is dismissed;
#   - a quit the page answers exits 0 at once; one it never answers exits 0 after the fallback;
#   - a second launch on the default root hands over to the running instance and exits 0;
#   - a failed probe start writes probe.json and exits 2;
#   - the main page's key prompt opens the real dialog (zenity); an empty answer and Cancel are
#     both "canceled";
#   - the weights import opens the real open dialog: a typed path reaches the models runtime (which
#     refuses a file of the wrong size), Cancel answers null;
#   - a press and move in the main page's title bar moves the main window (the window manager's
#     move, asked for by the page's drag region);
#   - the tray registers with a status area's watcher (a stand-in), and its Activate(x, y) and
#     ContextMenu(x, y) calls show the tray menu window at that point; it hides when it loses focus.
# Prints the main window's first contentful paint (ms from navigation start, null where the web view
# does not report it) and the page's IPC and /api/v1/health round trips (median and 95th
# percentile, microseconds).
# PZ_SHOT_DIR, when set, receives screenshots of the open tray menu and the weights import's dialog.
# Usage: with_display.sh desktop_xvfb_test.sh PROGRAM WATCHER
set -euo pipefail
program=$(realpath "$1")
watcher=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)


work=$(mktemp -d)
watcher_pid=""
cleanup() {
  [[ -n "$watcher_pid" ]] && kill "$watcher_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[[ -n "${PZ_KEEP:-}" ]] && trap - EXIT
# Services the bus starts for the program (the Secret Service) keep their files in here, not in
# the home folder of whoever runs the test.
mkdir -p "$work/home"
dbus-update-activation-environment HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
: > "$work/watcher.out"
"$watcher" > "$work/watcher.out" &
watcher_pid=$!

source "$here/../testing/harness.sh"
line() { grep -m1 -- "$2" "$1" || true; }

# Only the first instance, the one that opens the key dialog, measures the round trips: thousands of
# them on a loaded machine would hold up the later instances' readiness for no new figure.
make_script() {  # $1: ignore quit (true/false), $2: open the key dialog and measure (true/false)
  { echo "globalThis.__PZ_IGNORE_QUIT__ = $1; globalThis.__PZ_KEY_PROMPT__ = $2; globalThis.__PZ_BENCH__ = $2;"
    cat "$here/testdata/page_probe.js"; } \
    > "$work/page-$1-$2.js"
}
make_script false false
make_script true false
make_script false true
{ echo "globalThis.__PZ_DRAG__ = true;"; cat "$here/testdata/page_probe.js"; } > "$work/page-drag.js"

started=""
start_app() {  # $1: name, $2: ignore quit, rest: arguments; sets $started to the process id
  local name=$1 ignore=$2
  shift 2
  # Made here, not by the background start's redirections, so that a wait can open them at once.
  : > "$work/$name.out"
  : > "$work/$name.err"
  PZ_TEST_PAGE_SCRIPT="$work/page-$ignore-${KEY_PROMPT:-false}.js" "$program" "$@" > "$work/$name.out" 2> "$work/$name.err" &
  started=$!
}

# ---- the first instance: pages, IPC, relay ----
wait_line "$work/watcher.out" '^watching$'
root="$work/root"
# A user who has been through the first-run guide: the main page shows its tabs.
mkdir -p "$root/State"
printf '{"completed_version":1}' > "$root/State/onboarding.json"
# Its home is the test's own, so that its download lands in the test's folder.
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" KEY_PROMPT=true start_app first false --user-root "$root"
pid=$started
wait_line "$work/first.err" '"key":"ready"'
main_location=$(line "$work/first.err" '"page":"/index.html","key":"location"')
[[ "$main_location" == *"{\"ok\":true,\"v\":{\"root\":\"$root\"}}"* ]] || fail "data_location: $main_location"
# The round trips are timed first, then the video plays; on a loaded machine the timing is slow.
wait_line "$work/first.err" '"key":"bench"' 240
# Each of the probe's waits is bounded by its WAIT_MS (120 s): the button, the video, its frames.
wait_line "$work/first.err" '"key":"video"' 400
video=$(line "$work/first.err" '"key":"video"')
[[ "$video" == *'"value":{"playing":true,"width":480,"height":220}'* ]] || fail "the demonstration video: $video"
# The shell from the custom scheme, its status chip computed from the setup read through the relay:
# a fresh folder has no speech model.
wait_line "$work/first.err" '"key":"chip"' 150
chip=$(line "$work/first.err" '"key":"chip"')
[[ "$chip" == *'"value":{"title":"Model not ready","detail":"Recording still works, but nothing will be transcribed."}'* ]] || \
  fail "status chip: $chip"
# A page download lands as a file in the user's download folder.
wait_line "$work/first.err" '"key":"export"' 150
[[ "$(line "$work/first.err" '"key":"export"')" == *'"value":"clicked"'* ]] || fail "export: $(line "$work/first.err" '"key":"export"')"
exported="$work/home/Downloads/dictation-stage-timings.json"
wait_until '[[ -s "$exported" ]]'
python3 -c 'import json, sys; assert json.load(open(sys.argv[1])) == {"records": []}' "$exported" || \
  fail "the exported stage timings: $(cat "$exported" 2>&1)"
# A 3 MiB page Blob uploaded in three 1 MiB PATCH chunks through the custom scheme arrives whole.
wait_line "$work/first.err" '"key":"upload"'
upload=$(line "$work/first.err" '"key":"upload"')
[[ "$upload" == *'"ok":true'*'"chunks":3,"saved":true'* ]] || fail "upload: $upload"
upload_id=$(sed -E 's/.*"id":"([^"]*)".*/\1/' <<< "$upload")
upload_sha=$(sed -E 's/.*"sha256":"([0-9a-f]{64})".*/\1/' <<< "$upload")
stored=$(find "$root" -path "*$upload_id*" -type f -size 3145728c | head -1)
[[ -n "$stored" ]] || fail "no stored file of 3 MiB for recording $upload_id"
[[ "$(sha256sum "$stored" | cut -d' ' -f1)" == "$upload_sha" ]] || fail "the stored upload differs from the page's Blob"
health=$(line "$work/first.err" '"key":"health"')
[[ "$health" == *'"status":200,"nosniff":"nosniff","policy":true'* ]] || fail "health: $health"
[[ "$health" == *'"status":"ok"'* ]] || fail "health body: $health"
for key in post post_large; do
  [[ "$(line "$work/first.err" "\"key\":\"$key\"")" == *'"value":405}'* ]] || fail "$key: $(line "$work/first.err" "\"key\":\"$key\"")"
done
wait_line "$work/first.err" '"page":"/desktop-tray.html","key":"location"'
tray=$(line "$work/first.err" '"page":"/desktop-tray.html","key":"location"')
[[ "$tray" == *'{"ok":false,"e":"Untrusted document."}'* ]] || fail "tray page: $tray"
# The panel page loads on its own; its line may come after the tray page's.
wait_line "$work/first.err" '"page":"/desktop-overlay.html","key":"location"'
panel=$(line "$work/first.err" '"page":"/desktop-overlay.html","key":"location"')
[[ "$panel" == *'{"ok":false,"e":"Untrusted document."}'* ]] || fail "panel page: $panel"
echo "first contentful paint of the main window: $(line "$work/first.err" '"key":"first_paint_ms"' | sed 's/.*"value"://; s/}$//') ms"
echo "benchmark: $(line "$work/first.err" '"key":"bench"' | sed 's/.*"value"://; s/}}$/}/')"

# ---- the key prompt: the real dialog; nothing typed and Cancel are both "canceled" ----
for round in empty cancel; do
  dialog=""
  for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
    dialog=$(xdotool search --onlyvisible --name '^Enter your openai API key$' 2>/dev/null | head -1) || true
    [[ -n "$dialog" ]] && break
    sleep 0.1
  done
  [[ -n "$dialog" ]] || fail "no key dialog"
  key=Return
  [[ $round == cancel ]] && key=Escape
  xdotool windowactivate --sync "$dialog" key --clearmodifiers "$key"
  wait_line "$work/first.err" "\"key\":\"key_$round\""
  answer=$(line "$work/first.err" "\"key\":\"key_$round\"")
  [[ "$answer" == *'"value":{"ok":true,"v":"canceled"}'* ]] || fail "key dialog, $round: $answer"
done

# ---- the weights import: the real open dialog; a typed path reaches the models runtime, Cancel is null ----
# The chooser has no title of its own, so the window manager shows the program's name.
head -c 4096 /dev/urandom > "$work/weights.bin"
for round in chosen cancel; do
  dialog=$(timeout "$WAIT_S" xdotool search --sync --onlyvisible --pid "$pid" --name '^pellwick-dictate$' | head -1) || \
    fail "no open dialog for the weights import"
  if [[ $round == chosen ]]; then
    # Keys sent while the chooser is still settling can be lost; the path is typed again (over what
    # is there) until the command answers.
    for attempt in 1 2 3; do
      xdotool windowactivate --sync "$dialog" key --clearmodifiers ctrl+l key --clearmodifiers ctrl+a
      xdotool type --delay 20 "$work/weights.bin"
      if [[ -n "${PZ_SHOT_DIR:-}" && $attempt == 1 ]]; then
        sleep 1  # for the eye only: let the chooser paint
        ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$PZ_SHOT_DIR/import-dialog.png"
      fi
      xdotool key --clearmodifiers Return
      for _ in $(seq 100); do grep -q '"key":"import_chosen"' "$work/first.err" && break; sleep 0.1; done
      grep -q '"key":"import_chosen"' "$work/first.err" && break
    done
  else
    xdotool windowactivate --sync "$dialog" key --clearmodifiers Escape
  fi
  wait_line "$work/first.err" "\"key\":\"import_$round\""
done
answer=$(line "$work/first.err" '"key":"import_chosen"')
[[ "$answer" == *'"value":{"ok":false,"e":"Imported file size or SHA-256 does not match this model."}'* ]] || \
  fail "weights import of a typed path: $answer"
answer=$(line "$work/first.err" '"key":"import_cancel"')
[[ "$answer" == *'"value":{"ok":true,"v":null}'* ]] || fail "weights import canceled: $answer"

# ---- the tray: registered with the watcher; a click shows the menu window at its point ----
wait_line "$work/watcher.out" '^registered '
grep -q ' tray installed$' "$root/State/startup.log" || fail "no 'tray installed' in startup.log"
item=$(awk '/^registered /{print $2; exit}' "$work/watcher.out")
[[ "$item" == "org.kde.StatusNotifierItem-$pid-1" ]] || fail "registered item: $item"
for property in Id Title Status; do
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem "$property" >> "$work/item.txt"
done
[[ "$(tr -d '\n' < "$work/item.txt")" == "(<'pellwick-dictate'>,)(<'Pellwick Ziduvid'>,)(<'Active'>,)" ]] || \
  fail "item properties: $(cat "$work/item.txt")"
menu_at() {  # $1: method, $2 $3: the click point; prints the menu window's position
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem --method "org.kde.StatusNotifierItem.$1" \
    "$2" "$3" > /dev/null
  local menu _end
  menu=$(timeout "$WAIT_S" xdotool search --sync --onlyvisible --name '^Pellwick Ziduvid menu$' | head -1) || fail "no tray menu"
  for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do  # the window manager places the window just after it is mapped
    xdotool getwindowgeometry "$menu" | awk '/Position/{print $2}' > "$work/position"
    [[ "$(cat "$work/position")" == "$2,$3" ]] && break
    sleep 0.1
  done
  cat "$work/position"
}
[[ "$(menu_at Activate 100 200)" == "100,200" ]] || fail "Activate 100 200: menu at $(cat "$work/position")"
if [[ -n "${PZ_SHOT_DIR:-}" ]]; then
  sleep 1  # for the eye only: let the page paint
  ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$PZ_SHOT_DIR/tray-menu.png"
fi
# Focus elsewhere closes the menu.
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Pellwick Ziduvid$' | head -1)"
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  xdotool search --onlyvisible --name '^Pellwick Ziduvid menu$' > /dev/null || break
  sleep 0.1
done
! xdotool search --onlyvisible --name '^Pellwick Ziduvid menu$' > /dev/null || fail "the menu stayed after losing focus"
[[ "$(menu_at ContextMenu 640 300)" == "640,300" ]] || fail "ContextMenu 640 300: menu at $(cat "$work/position")"

# ---- a second instance on the same root: set-up refused, alert dismissed, status 2 ----
start_app second false --user-root "$root"
second=$started
# Polled rather than --sync: a window that goes while xdotool walks the tree fails one search.
alert=""
for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
  alert=$(xdotool search --name '^Pellwick Ziduvid could not start$' 2>/dev/null | head -1) || true
  [[ -n "$alert" ]] && break
  sleep 0.1
done
[[ -n "$alert" ]] || fail "no alert"
xdotool windowactivate --sync "$alert" key --clearmodifiers Return
status=0
wait "$second" || status=$?
[[ $status -eq 2 ]] || fail "second instance exited $status"
kill -0 "$pid" || fail "the first instance went away"
# The tray menu's window has been hidden all along: its timers still run on time.
wait_line "$work/first.err" '"page":"/desktop-tray.html","key":"hidden_timers_ms"'
timers=$(line "$work/first.err" '"page":"/desktop-tray.html","key":"hidden_timers_ms"' | sed 's/.*"value"://; s/}$//')
echo "hidden tray page: ten 20 ms timers took $timers ms"
(( timers < 1000 )) || fail "the hidden tray page's timers are slowed: $timers ms for ten 20 ms timers"

# ---- quit answered by the page: exit 0 well before the fallback ----
began=$(date +%s%N)
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
took=$(( ($(date +%s%N) - began) / 1000000 ))
[[ $status -eq 0 ]] || fail "answered quit exited $status"
grep -q '"key":"quit","value":"asked"' "$work/first.err" || fail "the page never heard quillo-quit"
(( took < 4000 )) || fail "answered quit took $took ms"

# ---- quit never answered: exit 0 after the five-second fallback ----
start_app silent true --user-root "$work/silent"
pid=$started
wait_line "$work/silent.err" '"key":"ready"'
began=$(date +%s%N)
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
took=$(( ($(date +%s%N) - began) / 1000000 ))
[[ $status -eq 0 ]] || fail "unanswered quit exited $status"
(( took >= 4900 )) || fail "unanswered quit exited after $took ms, before the fallback"

# ---- the title bar's drag region moves the main window, through the window manager ----
mkdir -p "$work/drag/State"
printf '{"completed_version":1}' > "$work/drag/State/onboarding.json"
: > "$work/drag.err"
PZ_TEST_PAGE_SCRIPT="$work/page-drag.js" "$program" --user-root "$work/drag" > /dev/null 2> "$work/drag.err" &
pid=$!
wait_line "$work/drag.err" '"key":"drag_point"'
point=$(line "$work/drag.err" '"key":"drag_point"' | sed -E 's/.*"value":\{"x":([0-9]+),"y":([0-9]+)\}.*/\1 \2/')
[[ "$point" =~ ^[0-9]+\ [0-9]+$ ]] || fail "no point of the title bar's drag region: $(line "$work/drag.err" '"key":"drag_point"')"
main=$(timeout "$WAIT_S" xdotool search --sync --onlyvisible --pid "$pid" --name '^Pellwick Ziduvid$' | head -1) || fail "no main window"
xdotool windowactivate --sync "$main"
# Where the window's inside is on the screen (xdotool's position of a framed window counts the
# frame twice).
position() { xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}'; }
read -r x0 y0 <<< "$(position)"
read -r px py <<< "$point"
hold_drag $((x0 + px)) $((y0 + py)) -120 60 'read -r x1 y1 <<< "$(position)"; (( x1 == x0 - 120 && y1 == y0 + 60 ))'
read -r x1 y1 <<< "$(position)"
(( x1 == x0 - 120 && y1 == y0 + 60 )) || fail "a drag of 120 px left and 60 px down in the title bar moved the window from $x0,$y0 to $x1,$y1"
if [[ -n "${PZ_SHOT_DIR:-}" ]]; then
  ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$PZ_SHOT_DIR/main-dragged.png"
fi
kill -TERM "$pid"
wait "$pid" || fail "the dragged instance did not quit cleanly"

# ---- the default root: a second launch hands over to the running instance and exits 0 ----
HOME="$work/home" start_app default false
pid=$started
wait_line "$work/default.err" '"key":"ready"'
status=0
HOME="$work/home" timeout 30 "$program" > /dev/null 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "second launch on the default root exited $status"
kill -0 "$pid" || fail "the running instance went away"
[[ -f "$work/home/.local/share/com.pellwick.dictate/Data/desktop.lock" ]] || fail "default root not under the XDG data folder"
kill -TERM "$pid"
wait "$pid" || fail "default-root instance did not quit cleanly"

# ---- a failed probe start: probe.json and status 2 ----
mkdir -p "$work/probe"
: > "$work/probe/Data"  # a file where the Data folder must be
status=0
HOME="$work/home" "$program" --probe "$work/probe" > /dev/null 2>&1 || status=$?
[[ $status -eq 2 ]] || fail "failed probe start exited $status"
[[ "$(cat "$work/probe/probe.json")" == '{"startup":false}' ]] || fail "probe.json: $(cat "$work/probe/probe.json")"

echo "desktop under Xvfb: all checks passed"
