#!/usr/bin/env bash
# A 1 GiB native recording fetched by the main page of the real pellwick-dictate, on the display,
# D-Bus session and window manager that with_display.sh starts. The page reads the answer through a
# ReadableStream reader, in parts of 8 MiB (Range requests), into a block digest (stream_fetch.js: SHA-256 of each MiB, then SHA-256 of
# those digests) while this script samples the program's resident size (VmRSS in /proc) every 50 ms:
#   - the page gets exactly the file's bytes: same length, same block digest as the file's;
#   - the program's peak resident size during the fetch stays under 64 MiB above its idle size
#     (taken after the page loaded, before the fetch starts).
# Prints the figures (and, for information, the web process's peak).
# Usage: with_display.sh stream_xvfb_test.sh PROGRAM FIXTURE PAGE_SCRIPT [MIB]
set -euo pipefail
program=$(realpath "$1")
fixture=$(realpath "$2")
page_script=$(realpath "$3")
mib=${4:-1024}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"

limit_kib=$((64 * 1024))
work=$(mktemp -d)
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
dbus-update-activation-environment HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"

# ---- the data root: one recording of $mib MiB, and its digest ----
root="$work/root"
id=$("$fixture" "$root" "$mib") || fail "fixture failed"
audio="$root/Data/native-recordings/$id/audio.wav"
size=$(stat -c %s "$audio")
read -r expected file_sha < <(python3 - "$audio" <<'PY'
import hashlib, sys
whole, blocks = hashlib.sha256(), hashlib.sha256()
with open(sys.argv[1], "rb") as f:
    while block := f.read(1 << 20):
        whole.update(block)
        blocks.update(hashlib.sha256(block).digest())
print(blocks.hexdigest(), whole.hexdigest())
PY
)
echo "recording $id: $size bytes, sha256 $file_sha, block digest $expected"

sed -e "s/@ID@/$id/g" -e "s/@WAIT_MS@/10000/g" "$page_script" > "$work/page.js"

# ---- the program ----
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# stdbuf: the web process inherits a line-buffered standard output, so "ready" reaches the log when
# the page writes it and not together with "start" four seconds later.
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" PZ_TEST_PAGE_SCRIPT="$work/page.js" \
  stdbuf -oL "$program" --user-root "$root" > "$work/app.err" 2>&1 &
app_pid=$!
wait_line "$work/app.err" 'PZSTREAM {"key":"ready"'

# Idle: the page has loaded and waits ten seconds before it fetches.
idle=0
for _ in $(seq 10); do
  idle=$(rss_kib "$app_pid")
  sleep 0.1
done
! grep -q 'PZSTREAM {"key":"start"' "$work/app.err" || fail "the fetch started before the idle size was taken"
wait_line "$work/app.err" 'PZSTREAM {"key":"start"'

# ---- during the fetch ----
peak=$idle
web_peak=0
deadline=$((SECONDS + 600))
while ! grep -q 'PZSTREAM {"key":"\(done\|error\)"' "$work/app.err"; do
  (( SECONDS < deadline )) || fail "the page did not finish reading within 600 s"
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended during the fetch"
  now=$(rss_kib "$app_pid")
  (( now > peak )) && peak=$now
  for child in $(pgrep -P "$app_pid" || true); do
    c=$(rss_kib "$child")
    (( c > web_peak )) && web_peak=$c
  done
  sleep 0.05
done
! grep 'PZSTREAM {"key":"error"' "$work/app.err" || fail "the page's fetch failed"
result=$(grep -o 'PZSTREAM {"key":"done".*' "$work/app.err" | head -1)
got_bytes=$(sed -E 's/.*"bytes":([0-9]+).*/\1/' <<< "$result")
got_digest=$(sed -E 's/.*"digest":"([0-9a-f]+)".*/\1/' <<< "$result")
ms=$(sed -E 's/.*"ms":([0-9]+).*/\1/' <<< "$result")
chunks=$(sed -E 's/.*"chunks":([0-9]+).*/\1/' <<< "$result")

kill -TERM "$app_pid"
wait "$app_pid" || fail "the program did not quit cleanly"
app_pid=""

echo "page read $got_bytes bytes in $chunks chunks, $ms ms ($(( got_bytes / 1048576 * 1000 / (ms > 0 ? ms : 1) )) MiB/s)"
echo "page block digest $got_digest (file: $expected)"
echo "program VmRSS: idle $((idle / 1024)) MiB, peak during the fetch $((peak / 1024)) MiB, difference $(((peak - idle) / 1024)) MiB ($((peak - idle)) KiB; limit $((limit_kib / 1024)) MiB)"
echo "web process VmRSS peak (not limited): $((web_peak / 1024)) MiB"
[[ "$got_bytes" == "$size" ]] || fail "the page read $got_bytes bytes, the file has $size"
[[ "$got_digest" == "$expected" ]] || fail "the page's block digest $got_digest differs from the file's $expected"
(( peak - idle < limit_kib )) || fail "the program grew by $(((peak - idle) / 1024)) MiB during the fetch"
echo "1 GiB fetch under Xvfb: all checks passed"
