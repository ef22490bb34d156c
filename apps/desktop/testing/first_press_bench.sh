#!/usr/bin/env bash
# Benchmark of the first press after a start, run by hand: RUNS times the real pellwick-dictate on a
# fresh data root (as road_bench.sh sets it up: the stand-in answering at once, the test microphone
# playing a short sentence, another process's GTK entry to paste into), on the display, D-Bus
# session and window manager that with_display.sh starts. Each run waits only for the key hook's
# first line, then at once holds Ctrl+Shift+Space for the speech's length and 0.4 s more, as a user
# who starts the program and dictates straight away; the press is captured when the owner reached
# "capturing" and then "success" and the transcript is in the entry, all within 60 s of the press.
# Prints per run: captured or not (and how far it got), exec → the key hook's line, exec → the
# session page's first state line, and whether the press came before that line, then how many of the
# runs were captured, with the load. Each program is asked to quit (SIGTERM) before the next starts;
# a run whose program does not exit 0 says so.
# Usage: with_display.sh first_press_bench.sh PROGRAM TEXT_ENTRY STAND_IN [RUNS]
# With ROAD_BENCH_BUSY=N, N busy loops run beside it on the cores it may use (run it under
# `taskset -c 0,1` to put them on the program's two cores). FIRST_PRESS_HOLD=S holds the chord S
# seconds instead: a press let go before the page's first state is not recorded (the user is told to
# press again), one still held then is. With ROAD_BENCH_LOGS set to a folder,
# each run's output (stamped with the wall clock) and its latency.json are kept there.
set -euo pipefail
program=$(realpath "$1")
target=$(realpath "$2")
stand_in=$(realpath "$3")
runs=${4:-10}
here=$(cd "$(dirname "$0")" && pwd)
busy=${ROAD_BENCH_BUSY:-0}

sentence="Send the report today."
transcript="Send the report today."
key="sk-bench-$$"
model="gpt-4o-transcribe"
work=$(mktemp -d)
pids=()
app=""
cleanup() {
  [[ -z "$app" ]] || kill "$app" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [[ -n "${ROAD_BENCH_LOGS:-}" ]]; then
    mkdir -p "$ROAD_BENCH_LOGS"
    cp "$work"/*.out "$work"/*.err "$work"/*.json "$ROAD_BENCH_LOGS"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/harness.sh"

busy_loops "$busy"
bus_home "$work/home"
speak "$sentence" "$work/speech.wav"
hold=${FIRST_PRESS_HOLD:-$(awk -v s="$(soxi -D "$work/speech.wav")" 'BEGIN { print s + 0.4 }')}

start_stand_in "$stand_in" "$key" "$transcript"
start_paste_target "$target" stamped

# The program's error output is stamped line by line as it arrives, and the key hook's first line is
# also told through a pipe that the benchmark blocks on, so the press follows it with no polling.
mkfifo "$work/hooked"
exec 3<>"$work/hooked"
stamp() {
  perl -e 'use Time::HiRes qw(time); $| = 1; my $told = 0;
    while (my $line = <STDIN>) {
      printf "%.6f %s", time, $line;
      next if $told || index($line, "key hook: watching the keyboard") < 0;
      $told = 1;
      open(my $pipe, ">", $ARGV[0]) or die "$ARGV[0]: $!";
      print $pipe "hooked\n";
      close $pipe;
    }' "$work/hooked"
}
now() { echo "$EPOCHREALTIME"; }
# Seconds from $1 to $2, in ms.
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%d", (b - a) * 1000 }'; }
# The stamp of the first line in $1 holding $2; nothing when there is none.
stamp_of() { grep -m1 -F -- "$2" "$1" | cut -d' ' -f1 || true; }

ready_line="dictation: the session page's first state arrived"
captured_runs=0
printf '%-4s %-34s %10s %12s %s\n' run "first press" "key hook" "first state" "press before the first state"
for i in $(seq "$runs"); do
  root="$work/root-$i"
  err="$work/app-$i.err"
  dictation_root "$root" "$model"
  xdotool windowactivate --sync "$target_window"
  xdotool key --clearmodifiers ctrl+a BackSpace
  pasted_before=$(grep -c "^at [0-9]* $transcript\$" "$work/target.out" || true)

  began=$(now)
  PZ_TEST_PAGE_SCRIPT="$here/dictation_probe.js" PZ_TEST_MICROPHONE_WAV="$work/speech.wav" \
    QUILLO_OPENAI_BASE_URL="$base_url" OPENAI_API_KEY="$key" \
    "$program" --user-root "$root" > "$work/app-$i.out" 2> >(stamp > "$err") &
  app=$!
  read -r -t 60 -u 3 _ || fail "run $i: no key hook line within 60 s: $(tail -n 20 "$err")"
  # The main window, mapped as the program starts, takes the focus from the entry; the user's press
  # is meant for the entry, which one xdotool call gives the focus back to just before it.
  pressed=$(now)
  xdotool windowactivate --sync "$target_window" keydown ctrl+shift+space
  held=$(now)
  sleep "$hold"
  xdotool keyup space keyup shift keyup ctrl

  # Captured: the owner went to capturing, then to success, and the entry got the text.
  got="not captured"
  deadline=$(awk -v t="$pressed" 'BEGIN { printf "%.6f", t + 60 }')
  while :; do
    capturing=$(grep -c '"key":"owner","value":{"state":"capturing"' "$err" || true)
    succeeded=$(grep -A100000 '"key":"owner","value":{"state":"capturing"' "$err" |
      grep -c '"key":"owner","value":{"state":"success"' || true)
    pasted=$(( $(grep -c "^at [0-9]* $transcript\$" "$work/target.out" || true) - pasted_before ))
    if (( capturing > 0 && succeeded > 0 && pasted > 0 )); then
      got="captured"
      captured_runs=$((captured_runs + 1))
      break
    fi
    if awk -v d="$deadline" -v t="$(now)" 'BEGIN { exit !(t >= d) }'; then
      (( capturing == 0 )) || got="not captured (capturing, success $succeeded, pasted $pasted)"
      break
    fi
    sleep 0.1
  done
  wait_line "$err" "$ready_line" 60
  hooked_at=$(stamp_of "$err" "key hook: watching the keyboard")
  ready_at=$(stamp_of "$err" "$ready_line")
  if awk -v r="$ready_at" -v p="$held" 'BEGIN { exit !(r > p) }'; then
    before=yes
  elif awk -v r="$ready_at" -v p="$pressed" 'BEGIN { exit !(r < p) }'; then
    before=no
  else
    before="while it was sent"
  fi
  printf '%-4s %-34s %7s ms %9s ms %s\n' "$i" "$got" "$(ms "$began" "$hooked_at")" "$(ms "$began" "$ready_at")" "$before"
  cp "$root/Data/latency.json" "$work/latency-$i.json" 2>/dev/null || true

  kill -TERM "$app"
  status=0
  wait "$app" || status=$?
  app=""
  (( status == 0 )) || echo "     run $i: the program exited $status after SIGTERM"
  rm -rf "$root"
done
echo "$captured_runs of $runs first presses captured (load $(cut -d' ' -f1-3 /proc/loadavg))"
