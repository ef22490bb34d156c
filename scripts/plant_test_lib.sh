# Shared by the checks' plant tests: `check` names the check and `tree` the temporary tree it reads.
# expect <want exit 0|1> <description> <text the output must hold>; `finish` prints the counts and
# fails when any expectation did not hold.
failures=0
passes=0
expect() {
  out=$("$check" "$tree" 2>&1); code=$?
  if [ "$code" -ne "$1" ] || ! grep -qF -- "$3" <<<"$out"; then
    echo "FAILED: $2 (exit $code): $out"; failures=$((failures + 1))
  else
    echo "ok: $2"; passes=$((passes + 1))
  fi
}
finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
