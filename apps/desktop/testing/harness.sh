# Shell helpers of the desktop tests under Xvfb; sourced. A failure shows the program's page-probe
# lines when the caller keeps them in $work/app.err.

fail() {
  echo "FAIL: $*" >&2
  [[ -n "${work:-}" && -f "$work/app.err" ]] && grep PZTEST "$work/app.err" >&2 || true
  exit 1
}

# Waits until file $1 has at least $2 lines matching $3, at most $4 seconds.
wait_count() {
  local deadline=$((SECONDS + $4)) seen
  while :; do
    seen=$(grep -c -- "$3" "$1" 2>/dev/null) || true
    (( ${seen:-0} >= $2 )) && return 0
    (( SECONDS < deadline )) || fail "fewer than $2 lines '$3' in $1 within $4 s"
    sleep 0.05
  done
}

# Waits for a line matching $2 in file $1, at most $3 seconds.
wait_line() { wait_count "$1" 1 "$2" "$3"; }
