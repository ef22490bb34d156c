#!/usr/bin/env bash
# The floating panel of the real pellwick-dictate when its page is made again, on a plain X11
# desktop (the display, D-Bus session and window manager of with_display.sh, no compositor) on a
# busy machine: a dictation with the test microphone and the OpenAI stand-in, then, ROUNDS times
# (6 if not given), the web process that renders the panel's page killed as a crash would and the
# next dictation started at once, while the panel's window is made again and its new page loads.
# window_pixels reads the panel off the screen from start to end:
#   - whenever the panel shows more than the one pixel it keeps while concealed, what it shows is
#     its page's drawing: never a flat box (one colour) or a black one, nor, once mapped, a window
#     uncovered that shows nothing but the desktop behind it;
#   - it shows its page during every dictation, which is held until it does.
# Leaves the samples (panel-pixels.log), a screenshot of the panel in the last dictation
# (panel-rebuilt.png) and the logs in OUT_DIR.
# Usage: with_display.sh panel_rebuild_xvfb_test.sh PROGRAM WINDOW_PIXELS TEXT_ENTRY STAND_IN OUT_DIR [ROUNDS]
set -euo pipefail
program=$(realpath "$1")
pixels=$(realpath "$2")
target=$(realpath "$3")
stand_in=$(realpath "$4")
rounds=${6:-6}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
test_folders "$5"

sentence="Call me later."
key="sk-test-$$"
bus_home "$work/home"

# A desktop of one colour that the panel never draws, read at a corner no window covers.
xsetroot -solid '#3a6ea5'
"$pixels" "Pellwick Ziduvid recording" 4 895 > "$work/panel-pixels.log" &
pids+=("$!")

speak "$sentence" "$work/speech.wav"
speech_seconds=$(soxi -D "$work/speech.wav")
start_stand_in "$stand_in" "$key" "$sentence"
start_paste_target "$target"

root="$work/root"
dictation_root "$root" gpt-4o-transcribe
# The program on two cores of its own, which busy loops share with it below: as on a busy laptop,
# a new page then takes long to load and longer to draw.
app_cpus=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
launch_app app "$root" PZ_TEST_PAGE_SCRIPT="$here/panel_probe.js" PZ_TEST_MICROPHONE_WAV="$work/speech.wav" \
  QUILLO_OPENAI_BASE_URL="$base_url" OPENAI_API_KEY="$key"
wait_line "$work/app.err" '"key":"ready"'
wait_line "$work/app.err" 'key hook: watching the keyboard'
wait_line "$work/app.err" "dictation: the session page's first state arrived"
xdotool windowactivate --sync "$target_window"

lines() { wc -l < "$1"; }
# A sample of the panel drawn by its page: more than one colour where it differs from the desktop.
drawn="shown=[1-9][0-9]* colours=([2-9]|[1-9][0-9]+) "

# The pid of the web process that renders the panel's page. The panel has a web-view data folder
# of its own, PanelWebView2, and with it a network process of its own, the one of the program's
# children that holds files of that folder open; the page's web process is the WebKitWebProcess
# child of the program connected to that network process by a socket.
panel_page_process() {
  python3 - "$app_pid" <<'PY'
import os, re, subprocess, sys
app = sys.argv[1]
children = open(f"/proc/{app}/task/{app}/children").read().split()
def name(pid):
    return os.path.basename(open(f"/proc/{pid}/cmdline").read().split("\0")[0])
def holds_panel_files(pid):
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if "/PanelWebView2/" in os.readlink(f"/proc/{pid}/fd/{fd}"):
                return True
        except OSError:
            pass
    return False
network = [p for p in children if name(p) == "WebKitNetworkProcess" and holds_panel_files(p)]
pages = {p for p in children if name(p) == "WebKitWebProcess"}
if len(network) != 1:
    sys.exit(f"{len(network)} network processes of the panel's data folder")
# ss: a unix socket's own inode, its peer's inode, and the process holding it.
owner, peer = {}, {}
for line in subprocess.run(["ss", "-xpnH"], capture_output=True, text=True, check=True).stdout.splitlines():
    f = line.split()
    m = re.search(r"pid=(\d+)", line)
    if len(f) >= 8 and m:
        owner[f[5]] = m.group(1)
        peer[f[5]] = f[7]
found = {owner.get(peer[i]) for i, p in owner.items() if p == network[0]} & pages
if len(found) != 1:
    sys.exit(f"the web processes connected to the panel's network process: {sorted(found)}")
print(found.pop())
PY
}

# One dictation held on the chord while the sentence plays and until the panel has shown its page
# (after line $1 of the samples), its text pasted into the target. A panel that is not drawn yet
# is not shown, and the dictation goes on meanwhile, as long as that takes on a busy machine.
dictations=0
dictate() {
  local at=$1
  dictations=$((dictations + 1))
  xdotool keydown ctrl+shift+space
  wait_count "$work/app.err" "$dictations" '"key":"owner","value":{"state":"capturing"'
  sleep "$(awk -v s="$speech_seconds" 'BEGIN { print s + 0.4 }')"
  wait_until 'tail -n +"$((at + 1))" "$work/panel-pixels.log" | grep -qE -- "$drawn"'
  tail -n +"$((at + 1))" "$work/panel-pixels.log" | grep -qE -- "$drawn" ||
    fail "the panel never showed its page in dictation $dictations"
  xdotool keyup space keyup shift keyup ctrl
  wait_count "$work/app.err" "$dictations" '"key":"owner","value":{"state":"success"'
}

# The program's cores kept busy: that is when a window shown too early shows a bare box.
busy_loops 4 "$app_cpus"
dictate "$(lines "$work/panel-pixels.log")"

for round in $(seq "$rounds"); do
  # The panel has gone with the last dictation: nothing of it on screen now.
  wait_until '[[ "$(tail -n 1 "$work/panel-pixels.log")" == hidden ]]'
  page=$(panel_page_process) || fail "the panel's web process was not found"
  from=$(lines "$work/panel-pixels.log")
  kill -KILL "$page"
  dictate "$from"
  (( round < rounds )) || screenshot panel-rebuilt.png
done
# Each round made the panel's window again, for the page that had ended.
ended=$(grep -c "window overlay: its page's web process ended" "$work/app.err" || true)
(( ended == rounds )) || fail "the panel's page ended $ended times for $rounds kills"

keep+=("$work/panel-pixels.log")
python3 - "$work/panel-pixels.log" <<'PY' || fail "the panel showed something other than its page: see above"
import re, sys
lines = open(sys.argv[1]).read().splitlines()
bad = []
# Once mapped the window shows at least its one pixel; a sample of nothing after that, while it
# stays mapped, is a window uncovered before its page drew, where the server left the desktop as
# it was. (The last sample before "hidden" may be read just as the window leaves the screen.)
seen = False
for i, line in enumerate(lines):
    if line == "hidden":
        seen = False
        continue
    m = re.match(r"sample \S+ depth=\d+ \S+ corners=\d shown=(\d+) colours=(\d+) black=(\d+)", line)
    if not m:
        continue
    shown, colours, black = map(int, m.groups())
    leaving = i + 1 == len(lines) or lines[i + 1] == "hidden"
    if shown == 0 and seen and not leaving:
        bad.append(f"uncovered before its page drew (nothing but the desktop): {line}")
    elif shown > 1 and colours < 2:
        bad.append(f"a flat box: {line}")
    elif shown > 1 and black * 2 > shown:
        bad.append(f"a black box: {line}")
    seen = seen or shown > 0
for line in bad[:10]:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
quit_app
echo "the floating panel made again under Xvfb: all checks passed"
