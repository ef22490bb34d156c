#!/usr/bin/env bash
# The module check passes on a clean tree and fails on planted cycles (between sibling modules, and
# between folders three levels deep) and on includes in a forbidden direction. Plants go into a
# temporary copy, never into the tree.
set -u
check="$(dirname "$0")/check-modules"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
source "$(dirname "$0")/plant_test_lib.sh"
mkdir -p "$tree/apps/api/a/b/c" "$tree/apps/api/a/b/d" "$tree/apps/api/b" "$tree/apps/desktop/shell/x" \
         "$tree/base/json" "$tree/base/fs/internal" "$tree/apps/api/a/testing"
echo '#include "apps/api/b/b.h"' > "$tree/apps/api/a/a.cpp"
echo '#include "base/json/document.h"' > "$tree/apps/api/b/b.h"
echo '#include "apps/api/a/b/d/d.h"' > "$tree/apps/api/a/b/c/c.cpp"
# A module's tests may use its testing/ folder, which uses the module; internal/ belongs to its
# module.
echo '#include "apps/api/a/a.h"' > "$tree/apps/api/a/testing/fixture.h"
echo '#include "apps/api/a/testing/fixture.h"' > "$tree/apps/api/a/a_test.cpp"
echo '#include "base/fs/file.h"' > "$tree/base/fs/internal/from_stat.h"
echo '#include "base/fs/internal/from_stat.h"' > "$tree/base/fs/file.cpp"
echo '#include "apps/desktop/shell/shell.h"' > "$tree/apps/desktop/shell/x/x.cpp"
expect 0 "clean tree" "no cycle"

echo '#include "apps/desktop/shell/x/x.h"' > "$tree/apps/desktop/shell/shell.cpp"
expect 1 "a desktop folder and the folder below it" "cycle: apps/desktop/shell -> apps/desktop/shell/x -> apps/desktop/shell"
rm "$tree/apps/desktop/shell/shell.cpp"

echo '#include "apps/api/a/a.h"' > "$tree/apps/api/b/b.cpp"
expect 1 "planted cycle" "cycle: apps/api/a -> apps/api/b -> apps/api/a"
rm "$tree/apps/api/b/b.cpp"

echo '#include "apps/api/a/b/c/c.h"' > "$tree/apps/api/a/b/d/d.cpp"
expect 1 "planted cycle three folders deep" "cycle: apps/api/a/b/c -> apps/api/a/b/d -> apps/api/a/b/c"
rm "$tree/apps/api/a/b/d/d.cpp"

mkdir -p "$tree/base/x/y/z" "$tree/base/x/y/w"
echo '#include "base/x/y/w/w.h"' > "$tree/base/x/y/z/z.cpp"
echo '#include "base/x/y/z/z.h"' > "$tree/base/x/y/w/w.h"
expect 1 "planted cycle three folders deep in base" "cycle: base/x/y/w -> base/x/y/z -> base/x/y/w"
rm -r "$tree/base/x"

echo '#include "apps/api/a/a.h"' > "$tree/apps/api/a/b/b.cpp"
echo '#include "apps/api/a/b/b.h"' > "$tree/apps/api/a/a.h"
expect 1 "planted cycle between a folder and its sub-folder" "cycle: apps/api/a -> apps/api/a/b -> apps/api/a"
rm "$tree/apps/api/a/b/b.cpp" "$tree/apps/api/a/a.h"

echo '#include "apps/desktop/shell/window.h"' > "$tree/apps/api/b/c.cpp"
expect 1 "api includes desktop" "forbidden: apps/api/b -> apps/desktop/shell"
rm "$tree/apps/api/b/c.cpp"
echo '#include "apps/api/a/a.h"' > "$tree/base/json/x.cpp"
expect 1 "base includes apps" "forbidden: base/json -> apps/api/a"
finish
