#!/usr/bin/env bash
# A backup of the dictionary made and restored through the real pellwick-dictate and its own file
# dialogs (Xvfb, openbox, a D-Bus session; the dialogs answered with xdotool):
#   - program A holds every kind of entry the dictionary accepts (hints, corrections and snippets,
#     on and off, with and without an identity; texts at the byte limit, with spaces around them,
#     right-to-left, emoji and combining marks, U+FEFF inside a word, quotes, tabs and line breaks);
#     portable_export writes them to a file chosen in the save dialog;
#   - program B, on another data root, holds one hint of only U+FEFF from an older save: its
#     export is refused with the dictionary's sentence before any dialog opens; then the file of A,
#     chosen in the open dialog, is previewed and applied, and B's dictionary holds every entry of
#     A, identity, texts and switch, beside its own.
# Leaves the logs, the exported file and a screenshot of the save dialog in OUT_DIR.
# Usage: with_display.sh backup_xvfb_test.sh PROGRAM OUT_DIR
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
test_folders "$2"
bus_home "$work/home"

limits="Use nonblank entries without NUL characters, at most 200 per category, 8192 UTF-8 bytes per value and 256 KiB total."

# A data root past the first-run guide whose dictionary file is made by the Python lines $2.
backup_root() {
  mkdir -p -m 700 "$1/State" "$1/Data"
  printf '{"completed_version":1}' > "$1/State/onboarding.json"
  python3 -c "import json, sys, uuid
$2
json.dump(doc, open(sys.argv[1], 'w'), ensure_ascii=False, separators=(',', ':'))" "$1/Data/vocabulary.json"
}

backup_root "$work/a" '
i = lambda: str(uuid.uuid4())
doc = {"hints": [{"id": i(), "text": "Pellwick", "enabled": True},
                 {"text": "  Ziduvid  ", "enabled": False},
                 {"id": i(), "text": "שלום עולם", "enabled": True},
                 {"id": i(), "text": "café 🎙️ e\u0301", "enabled": True},
                 {"id": i(), "text": "zero\ufeffwidth", "enabled": True},
                 {"id": i(), "text": "a" * 8192, "enabled": True}]
               + [{"id": i(), "text": "hint %d" % n, "enabled": n % 2 == 0} for n in range(188)],
       "corrections": [{"id": i(), "from": "teh", "to": "the", "enabled": True},
                       {"from": "say \"quote\"", "to": "back\\slash", "enabled": False},
                       {"id": i(), "from": "é" * 4096, "to": "\u3000x\u3000", "enabled": True}],
       "snippets": [{"id": i(), "phrase": "my address", "text": "12 Main St\nFlat 3\tBack door", "enabled": True},
                    {"id": i(), "phrase": "sign off", "text": "Kind regards,\r\nP.", "enabled": False}]}'
backup_root "$work/b" '
doc = {"hints": [{"id": "1b4e28ba-2fa1-41d2-883f-0016d3cca427", "text": "\ufeff", "enabled": True}],
       "corrections": [], "snippets": []}'

# Runs the program on root $2 in phase $1 of the probe, its logs in $work/app-$1.*.
run_app() {
  {
    echo "globalThis.__PZ_PHASE__ = '$1';"
    cat "$here/probe_prelude.js" "$here/backup_probe.js"
  } > "$work/probe-$1.js"
  launch_app "app-$1" "$2" PZ_TEST_PAGE_SCRIPT="$work/probe-$1.js"
}

# Answers the file dialog the program opened with the path $2 ($1: "save" or "open"), once it is the
# active window: a save dialog's name field takes a whole path, an open dialog's location field
# opens with Ctrl+L. The chooser may drop keys typed before it has filled its view, and a Return
# before it has checked the path: the path is typed again until the dialog goes. $3, when given, is
# the name of a screenshot of the dialog with the path typed.
answer_dialog() {
  local dialog="" window attempt _ _end
  for (( _end = SECONDS + WAIT_S; SECONDS < _end; )); do
    window=$(xdotool getactivewindow 2>/dev/null) || window=""
    if [[ -n "$window" && "$(xdotool getwindowpid "$window" 2>/dev/null)" == "$app_pid" &&
          "$(xdotool getwindowname "$window" 2>/dev/null)" != "Pellwick Ziduvid" ]]; then
      dialog=$window
      break
    fi
    sleep 0.1
  done
  [[ -n "$dialog" ]] || fail "no $1 dialog became the active window"
  for attempt in 1 2 3 4 5; do
    # Typed as a person types: keys sent to a window by name are synthetic, and GTK drops them.
    xdotool windowactivate --sync "$dialog" 2>/dev/null || return 0
    [[ "$1" == save ]] || xdotool key --clearmodifiers ctrl+l
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 15 "$2"
    [[ -z "${3:-}" || $attempt != 1 ]] || screenshot "$3"
    for _ in $(seq 6); do
      sleep 0.5
      [[ "$(xdotool getactivewindow 2>/dev/null)" == "$dialog" ]] || return 0
      xdotool key --clearmodifiers Return
    done
  done
  fail "the $1 dialog did not take $2"
}

# ---- A: export through the save dialog ----
file="$work/backup.json"
run_app export "$work/a"
log="$work/app-export.err"
wait_line "$log" '"key":"exporting"'
answer_dialog save "$file" save-dialog.png
wait_line "$log" '"key":"export"'
[[ "$(probe_value "$log" export)" == '{"answer": true}' ]] || fail "export: $(probe_value "$log" export)"
[[ -s "$file" ]] || fail "no file at $file"
cp "$file" "$out/backup.json"
quit_app

# ---- B: its own export refused, then the file of A previewed and applied through the open dialog ----
run_app import "$work/b"
log="$work/app-import.err"
wait_line "$log" '"key":"refused"'
jq -e --arg m "$limits" '.error == $m' <<< "$(probe_value "$log" refused)" > /dev/null ||
  fail "B's export was not refused with the dictionary's sentence: $(probe_value "$log" refused)"
wait_line "$log" '"key":"previewing"'
answer_dialog open "$file"
wait_line "$log" '"key":"preview"'
jq -e '.answer.import_id' <<< "$(probe_value "$log" preview)" > /dev/null || fail "preview: $(probe_value "$log" preview)"
wait_line "$log" '"key":"applied"'
jq -e '.answer.state == "applied"' <<< "$(probe_value "$log" applied)" > /dev/null ||
  fail "apply: $(probe_value "$log" applied)"
quit_app

# Every entry of A, by identity, texts and switch, is in B, and so is B's own hint.
python3 - "$work/a/Data/vocabulary.json" "$work/b/Data/vocabulary.json" "$file" <<'EOF' || fail "the import was not whole"
import json, sys
a, b, exported = (json.load(open(p)) for p in sys.argv[1:])
def entries(doc):
    return {(kind, json.dumps(e, sort_keys=True, ensure_ascii=False)) for kind in ("hints", "corrections", "snippets") for e in doc[kind]}
want, got = entries(a), entries(b)
assert all("id" in e for kind in ("hints", "corrections", "snippets") for e in a[kind]), "A gave not every entry an identity"
assert len(want) == 199 and len(exported["dictionary"]) == 199, (len(want), len(exported["dictionary"]))
missing = want - got
assert not missing, "missing in B: %s" % sorted(missing)[:3]
own = ("hints", json.dumps({"id": "1b4e28ba-2fa1-41d2-883f-0016d3cca427", "text": "\ufeff", "enabled": True}, sort_keys=True, ensure_ascii=False))
assert got - want == {own}, "B holds besides A's entries: %s" % sorted(got - want)[:3]
EOF
echo "backup export and import under Xvfb: all checks passed"
