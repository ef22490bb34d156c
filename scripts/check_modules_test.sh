#!/usr/bin/env bash
# The module check passes on a clean tree and fails on a planted cycle and a forbidden include.
set -u
check="$(dirname "$0")/check-modules"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0
expect() {  # expect <want exit 0|1> <description> <text the output must hold>
  out=$("$check" "$tree" 2>&1); code=$?
  if [ "$code" -ne "$1" ] || ! grep -qF -- "$3" <<<"$out"; then
    echo "FAILED: $2 (exit $code): $out"; failures=$((failures + 1))
  else
    echo "ok: $2"
  fi
}
mkdir -p "$tree/apps/api/a" "$tree/apps/api/b" "$tree/apps/desktop/shell" "$tree/base/json"
echo '#include "apps/api/b/b.h"' > "$tree/apps/api/a/a.cpp"
echo '#include "base/json/document.h"' > "$tree/apps/api/b/b.h"
expect 0 "clean tree" "no cycle"
echo '#include "apps/api/a/a.h"' > "$tree/apps/api/b/b.cpp"
expect 1 "planted cycle" "cycle: apps/api/a -> apps/api/b -> apps/api/a"
rm "$tree/apps/api/b/b.cpp"
echo '#include "apps/desktop/shell/window.h"' > "$tree/apps/api/b/c.cpp"
expect 1 "api includes desktop" "forbidden: apps/api/b -> apps/desktop/shell"
rm "$tree/apps/api/b/c.cpp"
echo '#include "apps/api/a/a.h"' > "$tree/base/json/x.cpp"
expect 1 "base includes apps" "forbidden: base/json -> apps/api/a"
echo "$(( 4 - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
