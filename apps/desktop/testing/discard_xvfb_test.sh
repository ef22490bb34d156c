#!/usr/bin/env bash
# A discarded dictation that the user takes back, through the real pellwick-dictate with the test
# microphone and the OpenAI stand-in:
#   - Home's "Try a dictation here", two seconds of speech, "Discard", and at once the toast's "Undo"
#     (while the capture is still being saved): the toast says the recording was kept, and once the
#     undo time and several deletion retries have passed the recording's folder is still in
#     Data/native-recordings and Home still lists it;
#   - after a restart (the start's clean-up of half-written recordings and saved context runs), the
#     folder is still there, the owner restores it as saved audio, and its row's "Transcribe" makes
#     clicked twice, makes one request to the stand-in and ends in success.
#   - a second dictation, discarded without Undo: while its undo time lasts its row says it is
#     discarded (with an Undo, and not counted as needing attention); after it, the row is gone, no
#     banner or text speaks of saved audio for it, and its folder is deleted.
# Leaves the logs and screenshots of Home after the Undo (kept.png), in the second one's undo time
# (discarded.png) and after it (gone.png) in OUT_DIR.
# Usage: with_display.sh discard_xvfb_test.sh PROGRAM STAND_IN OUT_DIR
set -euo pipefail
program=$(realpath "$1")
stand_in=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
test_folders "$3"

sentence="Keep this one for later, please."
transcript="Keep this one for later, please."
key="sk-test-$$"
model="gpt-4o-transcribe"

bus_home "$work/home"
speak "$sentence" "$work/speech.wav"
start_stand_in "$stand_in" "$key" "$transcript"
root="$work/root"
dictation_root "$root" "$model"

# Runs the program in phase $1 of the page probe, its logs in $work/app-$1.*.
run_app() {
  {
    echo "globalThis.__PZ_PHASE__ = '$1';"
    cat "$here/discard_probe.js"
  } > "$work/probe-$1.js"
  launch_app "app-$1" "$root" PZ_TEST_PAGE_SCRIPT="$work/probe-$1.js" PZ_TEST_MICROPHONE_WAV="$work/speech.wav" \
    QUILLO_OPENAI_BASE_URL="$base_url" OPENAI_API_KEY="$key"
}

# ---- record, discard, undo ----
run_app discard
log="$work/app-discard.err"
wait_line "$log" '"key":"undo"'
undo=$(probe_value "$log" undo)
session=$(jq -r '.session_id // empty' <<< "$undo")
[[ -n "$session" ]] || fail "discard and undo: $undo"
[[ "$(jq -r .toast <<< "$undo")" == 'Kept. It’s in your history, not transcribed.' ]] || fail "the toast after Undo: $undo"
screenshot kept.png
wait_line "$log" '"key":"after"'
after=$(probe_value "$log" after)
jq -e '.owner.state == "canceled" and .owner.audio_saved == true and .listed == true' <<< "$after" > /dev/null ||
  fail "after the undo time: $after"
folder="$root/Data/native-recordings/$session"
[[ -s "$folder/audio.wav" ]] || fail "the kept recording's folder is gone: $(ls "$root/Data/native-recordings" 2>&1)"
quit_app

# ---- restart, then transcribe it ----
run_app transcribe
log="$work/app-transcribe.err"
wait_line "$log" '"key":"restored"'
[[ -s "$folder/audio.wav" ]] || fail "the kept recording's folder went at the restart"
restored=$(probe_value "$log" restored)
jq -e --arg id "$session" '.session_id == $id and .state == "saved" and .audio_saved == true' <<< "$restored" > /dev/null ||
  fail "restored: $restored"
wait_line "$log" '"key":"transcribed"'
transcribed=$(probe_value "$log" transcribed)
jq -e --arg id "$session" '.session_id == $id and .state == "success"' <<< "$transcribed" > /dev/null ||
  fail "transcribing the kept recording: $transcribed"
[[ -s "$folder/audio.wav" ]] || fail "the recording's folder went after it was transcribed"

# ---- a second dictation, discarded without Undo ----
wait_line "$log" '"key":"discarded"'
discarded=$(probe_value "$log" discarded)
second=$(jq -r '.session_id // empty' <<< "$discarded")
[[ -n "$second" ]] || fail "the second dictation: $discarded"
jq -e '(.row // "") | startswith("Dictation discarded")' <<< "$discarded" > /dev/null || fail "its row while it can be undone: $discarded"
jq -e '.attention == null' <<< "$discarded" > /dev/null || fail "a discarded dictation counted as needing attention: $discarded"
screenshot discarded.png
wait_line "$log" '"key":"gone"'
gone=$(probe_value "$log" gone)
screenshot gone.png
jq -e '.gone == true and .listed == false and .said == [] and .owner.state == "canceled" and .owner.audio_saved == false' <<< "$gone" > /dev/null ||
  fail "after its undo time: $gone"
[[ ! -e "$root/Data/native-recordings/$second" ]] || fail "the discarded recording's folder is left: $(ls "$root/Data/native-recordings/$second")"
quit_app
kill -TERM "$stand_in_pid"
wait "$stand_in_pid" || true
grep -q '^requests 1$' "$work/stand-in.out" || fail "stand-in: $(cat "$work/stand-in.out")"
echo "discard and undo under Xvfb: all checks passed"
