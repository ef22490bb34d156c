#!/usr/bin/env bash
# The pages' module check passes on a copy of today's web/src and fails on cycles planted in it:
# between two top folders, through a folder three deep, and through a tsconfig path alias.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/check-web-modules"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/web"
cp -r "$here/../web/src" "$tree/web/src"
cp "$here/../web/tsconfig.json" "$tree/web/tsconfig.json"
source "$(dirname "$0")/plant_test_lib.sh"
expect 0 "today's pages" "no cycle"

# core is below session: a clock that reads the owner closes a loop.
printf "import type { SessionOwner } from '../session/owner';\nexport type Planted = SessionOwner;\n" > "$tree/web/src/core/planted.ts"
expect 1 "core imports session" "cycle: core -> session -> core"
rm "$tree/web/src/core/planted.ts"

# A loop through a folder three deep, written as a multi-line import.
mkdir -p "$tree/web/src/pages/main/screens/planted" "$tree/web/src/widgets"
printf "import {\n  planted,\n} from '../widgets/uses';\nexport const home = planted;\n" > "$tree/web/src/pages/main/screens/planted/Screen.ts"
printf "export { home as planted } from '../pages/main/screens/planted/Screen';\n" > "$tree/web/src/widgets/uses.ts"
# The path is wrong on purpose first: it names pages/main/screens/widgets, which does not exist.
expect 0 "an import of a file that does not exist is no edge" "no cycle"
sed -i "s#'../widgets/uses'#'../../../../widgets/uses'#" "$tree/web/src/pages/main/screens/planted/Screen.ts"
expect 1 "cycle through pages/main/screens/planted" "cycle: pages/main/screens/planted -> widgets -> pages/main/screens/planted"
rm -r "$tree/web/src/pages/main/screens/planted" "$tree/web/src/widgets"

# An alias import counts like a relative one.
python3 - "$tree/web/tsconfig.json" <<'PY'
import json, sys
path = sys.argv[1]
config = json.load(open(path))
config['compilerOptions']['baseUrl'] = '.'
config['compilerOptions']['paths'] = {'@/*': ['src/*']}
json.dump(config, open(path, 'w'), indent=2)
PY
printf "import { jobProgress } from '@/session/progress';\nexport const planted = jobProgress;\n" > "$tree/web/src/jobs/planted.ts"
# The loop may be reported from either end, depending on which folder the search meets first.
expect 1 "alias import closes jobs -> session -> jobs" "jobs -> session"
# A comment is no import.
printf "// import { jobProgress } from '@/session/progress';\n/* import '@/session/progress'; */\nexport const planted = 1;\n" > "$tree/web/src/jobs/planted.ts"
expect 0 "commented-out import" "no cycle"
finish
