# Shell helpers of the desktop tests under Xvfb; sourced. A failure shows the program's page-probe
# lines when the caller keeps them in $work/app.err.

fail() {
  echo "FAIL: $*" >&2
  [[ -n "${work:-}" && -f "$work/app.err" ]] && grep PZTEST "$work/app.err" >&2 || true
  exit 1
}

# A fresh work folder ($work) and the empty output folder $1 ($out) of one test. At exit the
# processes whose ids the test put in $pids are ended, and the logs ($work/*.out, *.err, *.log, and
# whatever the test lists in $keep) are copied to $out before the work folder goes.
test_folders() {
  work=$(mktemp -d)
  out=$1
  mkdir -p "$out"
  rm -f "$out"/*
  pids=()
  keep=()
  trap end_test EXIT
  # A command that fails under `set -e` ends the test: say which, or the run shows no reason. (A
  # subshell that turned `set -e` off, a background logger, says nothing.)
  set -E
  trap '[[ $- != *e* ]] || echo "FAIL: line $LINENO of ${BASH_SOURCE[0]##*/} ended the test: $BASH_COMMAND" >&2' ERR
}
end_test() {
  end_processes "${pids[@]}"
  cp "$work"/*.out "$work"/*.err "$work"/*.log "${keep[@]}" "$out"/ 2>/dev/null || true
  remove_work
}
# Ends the processes $@ and waits up to 10 s for each to be gone.
end_processes() {
  local pid _
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for _ in $(seq 100); do
      [[ "$(ps -o stat= -p "$pid" 2>/dev/null)" == [^Z]* ]] || break
      sleep 0.1
    done
  done
}
# Removes $work. The ended processes' own helpers (the web views' processes) may still write into
# it (a shader cache, a log) for a moment, so it is removed once nothing refills it. The test's
# verdict is made by then: a folder that will not go is left behind and said, never a failure.
remove_work() {
  local _
  for _ in $(seq 50); do
    rm -rf "$work" 2>/dev/null && return
    sleep 0.2
  done
  echo "the work folder $work could not be removed" >&2
}

# The whole 1280 x 900 screen as $out/$1.
screenshot() { ffmpeg -loglevel error -y -f x11grab -video_size 1280x900 -i "$DISPLAY" -frames:v 1 "$out/$1"; }

# The one bound of a wait that has no reason for another: generous, so that a busy machine is
# slow but never failed, while a hang still ends the test and says what it waited for.
WAIT_S=${WAIT_S:-120}

# Waits until file $1 has at least $2 lines matching $3, at most $4 seconds (WAIT_S if not given).
wait_count() {
  local bound=${4:-$WAIT_S}
  local deadline=$((SECONDS + bound)) seen
  while :; do
    seen=$(grep -c -- "$3" "$1" 2>/dev/null) || true
    (( ${seen:-0} >= $2 )) && return 0
    if (( SECONDS >= deadline )); then
      # What the process did say is what a failure on a machine nobody can log in to is read from.
      echo "---- the last lines of $1:" >&2
      tail -n 40 "$1" >&2 || true
      fail "fewer than $2 lines '$3' in $1 within $bound s"
    fi
    sleep 0.05
  done
}

# Waits for a line matching $2 in file $1, at most $3 seconds (WAIT_S if not given).
wait_line() { wait_count "$1" 1 "$2" "${3:-}"; }

# Runs the shell condition $1 every 0.1 s until it holds, at most $2 seconds (WAIT_S if not
# given). It never fails itself: the check after it says what was wrong.
wait_until() {
  local deadline=$((SECONDS + ${2:-$WAIT_S}))
  until eval "$1"; do
    (( SECONDS < deadline )) || return 0
    sleep 0.1
  done
}

# Drags with the primary button from ($1, $2) by ($3, $4) in ten steps, and holds the button until
# the shell condition $5 says the window has followed. On a busy machine the page's request for
# the move, and the window manager's move, can come after the pointer has stopped; the move
# follows only motion it sees, so the pointer steps off its end point and back while it waits.
hold_drag() {
  local x=$1 y=$2 dx=$3 dy=$4 step
  xdotool mousemove --sync "$x" "$y" mousedown 1
  for step in $(seq 10); do
    xdotool mousemove --sync $((x + dx * step / 10)) $((y + dy * step / 10))
    sleep 0.05
  done
  wait_until "$5 || { xdotool mousemove --sync $((x + dx + 1)) $((y + dy)) mousemove --sync $((x + dx)) $((y + dy)); false; }"
  xdotool mouseup 1
}

# Starts the OpenAI stand-in $1 answering key $2 with the transcript $3, its output in
# $work/stand-in.out; sets $stand_in_pid and $base_url.
start_stand_in() {
  "$1" "$2" "$3" > "$work/stand-in.out" &
  stand_in_pid=$!
  pids+=("$stand_in_pid")
  wait_line "$work/stand-in.out" '^url ' 10
  base_url=$(sed -n 's/^url //p' "$work/stand-in.out")
}

# Starts the paste target $1 (another process's GTK entry) with the arguments after it, its output
# in $work/target.out; sets $target_window once its window is on screen.
start_paste_target() {
  local target=$1
  shift
  "$target" "$@" > "$work/target.out" &
  pids+=("$!")
  wait_line "$work/target.out" '^ready$' 30
  target_window=$(xdotool search --sync --onlyvisible --name '^Paste target$' | head -1)
}

# The value of the first page-probe report "PZTEST {...}" with key $2 in file $1, as JSON; nothing
# when there is none.
probe_value() {
  python3 - "$1" "$2" <<'EOF'
import json, sys
for line in open(sys.argv[1], errors="replace"):
    at = line.find("PZTEST ")
    if at < 0:
        continue
    try:
        report, _ = json.JSONDecoder().raw_decode(line, at + len("PZTEST "))
    except ValueError:
        continue
    if report.get("key") == sys.argv[2]:
        print(json.dumps(report["value"], ensure_ascii=False))
        break
EOF
}

# A data root for dictations held on Ctrl+Shift+Space (cancel Ctrl+Shift+F10) and sent to OpenAI
# model $2 with no cleanup; preserve_clipboard: the text is pasted through the clipboard and the
# previous content put back; the first-run guide done. $1: the root.
dictation_root() {
  mkdir -p "$1/State"
  printf '{"recording":"Ctrl+Shift+Space","cancel":"Ctrl+Shift+F10","toggle":false,"preserve_clipboard":true}' \
    > "$1/State/window-shell-preferences.json"
  printf '{"api_version":"1","data":{"ui_language":"en","transcription":{"selection":{"provider":"openai","model":"%s"},%s}}}' \
    "$2" '"input_language":"en","output_language":{"mode":"preserve"},"vocabulary":{"hints":[],"corrections":[],"snippets":[]},"cleanup":{"mode":"off"}' \
    > "$1/State/settings.json"
  # Past the first-run guide, so the main page shows its tabs.
  printf '{"completed_version":1}' > "$1/State/onboarding.json"
}

# Services the bus starts for the program (the Secret Service) keep their files in folder $1, not in
# the home folder of whoever runs the test.
bus_home() {
  mkdir -p "$1"
  dbus-update-activation-environment HOME="$1" XDG_DATA_HOME="$1/.local/share" XDG_CACHE_HOME="$1/.cache" \
    XDG_CONFIG_HOME="$1/.config"
}

# Sentence $1 spoken by espeak-ng into $2 as 16 kHz mono 16-bit PCM.
speak() {
  espeak-ng -v en-us -w "$2.espeak.wav" "$1"
  sox "$2.espeak.wav" -r 16000 -c 1 -b 16 -e signed-integer "$2"
  rm -f "$2.espeak.wav"
}

# Starts $program on data root $2 with the test's own home folders ($work/home), its output in
# $work/$1.out and $work/$1.err, and the environment assignments after $2 (NAME=value ...); sets
# $app_pid. With $app_cpus set (a taskset list), the program and its children run on those cores.
launch_app() {
  local name=$1 root=$2 pinned=()
  shift 2
  [[ -z "${app_cpus:-}" ]] || pinned=(taskset -c "$app_cpus")
  env "$@" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" "${pinned[@]}" "$program" --user-root "$root" > "$work/$name.out" 2> "$work/$name.err" &
  app_pid=$!
  pids+=("$app_pid")
}

# Asks the program started last to quit and fails unless it exits 0.
quit_app() {
  kill -TERM "$app_pid"
  wait "$app_pid" || fail "the program did not quit cleanly"
}

# N busy loops beside the program, on the cores the benchmark may use, or on the cores $2 (a
# taskset list) when given; their pids join `pids`, which the caller's cleanup ends.
busy_loops() {
  local pinned=()
  [[ -z "${2:-}" ]] || pinned=(taskset -c "$2")
  for _ in $(seq "$1"); do
    "${pinned[@]}" sh -c 'while :; do :; done' &
    pids+=("$!")
  done
}
