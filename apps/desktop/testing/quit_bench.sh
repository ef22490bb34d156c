#!/usr/bin/env bash
# Benchmark of a quit soon after start, run by hand: COUNT times the real pellwick-dictate on a
# fresh data root, its main page saving a setting through IPC (the login item probe), then SIGTERM
# as soon as the page reports the answer, while the page's start requests are still arriving.
# Prints each run's exit status and a count of the runs that did not exit 0. Run it on a loaded
# machine, pinned beside busy loops, as the failures it looks for are races:
#   for i in 1 2 3 4; do taskset -c 0,1 sh -c 'while :; do :; done' & done
#   taskset -c 0,1 with_display.sh quit_bench.sh PROGRAM 120
# With QUIT_BENCH_LOGS set to a folder, the program's output of each failed run is kept there.
set -uo pipefail
program=$(realpath "$1")
count=${2:-40}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
probe="$here/../app/testdata/login_item_probe.js"

failed=0
for i in $(seq "$count"); do
  work=$(mktemp -d)
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" PZ_TEST_PAGE_SCRIPT="$probe" \
    "$program" --user-root "$work/root" > "$work/app.out" 2> "$work/app.err" &
  pid=$!
  wait_line "$work/app.err" '"key":"saved"' 60
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  echo "run $i exit $status"
  if (( status != 0 )); then
    failed=$((failed + 1))
    if [[ -n "${QUIT_BENCH_LOGS:-}" ]]; then
      mkdir -p "$QUIT_BENCH_LOGS"
      cp "$work/app.err" "$QUIT_BENCH_LOGS/run-$i.err"
    fi
  fi
  rm -rf "$work" 2>/dev/null || true
done
echo "quits that did not exit 0: $failed of $count (load $(cut -d' ' -f1-3 /proc/loadavg))"
