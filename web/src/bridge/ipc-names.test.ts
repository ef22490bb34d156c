import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { COMMAND_NAMES, EVENT_NAMES } from './ipc.generated';

// Every command and event name in web/src is written where the compiler checks it against the
// schema: as the name argument of a typed call (the typed door's invoke and listen, the fake
// shell's doors, `commands(...)` lists) or as a value declared with the schema's name type.
const src = fileURLToPath(new URL('..', import.meta.url));
const NAMES = new Set<string>([...COMMAND_NAMES, ...EVENT_NAMES]);
const TYPED_CALLS = new Set(['invoke', 'listen', 'emit', 'called', 'listening', 'set', 'command', 'commands', 'checkArguments']);
// The raw doors take the schema's names too, but only the bridge itself may call them.
const BRIDGE_CALLS = new Set(['invokeNative', 'listenNative']);
// The theme's storage key shares its text with the panel's theme event.
const OTHER_MEANINGS: readonly [string, string][] = [
  ['theme/themes.ts', 'quillo-theme'],
  ['theme/themes.test.ts', 'quillo-theme'],
];
// Files whose names the compiler checks otherwise: the typed door's reader tables are keyed by the
// schema's names (a missing or unknown key fails to compile), and this test plants names itself.
const CHECKED_FILES = new Set(['bridge/ipc.ts', 'bridge/ipc-names.test.ts']);

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && entry.name !== 'ipc.generated.ts' ? [path] : [];
  });
}

// Blanks comments, keeping offsets, so a name in prose is not read as a literal.
function withoutComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\/|(^|[^:'"`\\])\/\/[^\n]*/g, (match, lead: string | undefined) => {
    const keep = lead ?? '';
    return keep + ' '.repeat(match.length - keep.length);
  });
}

// The name of the call whose argument list holds `at`, and whether `at` is its first argument.
function enclosingCall(text: string, at: number): { callee: string; first: boolean } | null {
  let depth = 0;
  let first = true;
  for (let i = at - 1; i >= 0; i--) {
    const c = text[i];
    if (c === ')' || c === ']' || c === '}') depth++;
    else if (c === '[' || c === '{') {
      if (depth === 0) return null;
      depth--;
    } else if (c === '(') {
      if (depth > 0) {
        depth--;
        continue;
      }
      const callee = /([A-Za-z_$][\w$]*)\s*(?:<[^()]*>)?\s*$/.exec(text.slice(0, i));
      return callee === null ? null : { callee: callee[1] as string, first };
    } else if (c === ',' && depth === 0) first = false;
    else if (c === ';' && depth === 0) return null;
  }
  return null;
}

function offences(path: string): string[] {
  const file = relative(src, path).split('\\').join('/');
  return CHECKED_FILES.has(file) ? [] : offencesIn(file, readFileSync(path, 'utf8'));
}

function offencesIn(file: string, source: string): string[] {
  const text = withoutComments(source);
  const found: string[] = [];
  // Whole string tokens, left to right, so quotes inside another string are not read as one.
  for (const m of text.matchAll(/'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/g)) {
    const name = m[0].slice(1, -1);
    if (!NAMES.has(name) || OTHER_MEANINGS.some(([f, n]) => f === file && n === name)) continue;
    const at = m.index;
    const line = text.slice(0, at).split('\n').length;
    if (/:\s*(?:CommandName|EventName)\s*=\s*$/.test(text.slice(Math.max(0, at - 40), at))) continue;
    const call = enclosingCall(text, at);
    const typed = call !== null && (call.callee === 'commands' || (call.first && TYPED_CALLS.has(call.callee)));
    const bridge = call !== null && call.first && BRIDGE_CALLS.has(call.callee) && file.startsWith('bridge/');
    if (!typed && !bridge) found.push(`${file}:${line}: ${name}`);
  }
  return found;
}

describe('IPC names', () => {
  it('appear in web/src only where the schema types them', () => {
    expect(sources(src).flatMap(offences)).toEqual([]);
  });

  it('are caught in an untyped place and let through in a typed one', () => {
    const untyped = [
      "const name = 'capture_start';",
      'shell.trail().includes("capture_stop");',
      "if (event === `quillo-job-status`) run();",
      "invokeNative('capture_list');",
      "expect(calls).toEqual([['window_state', {}]]);",
    ];
    for (const line of untyped) expect(offencesIn('planted/file.ts', line)).toHaveLength(1);
    const typed = [
      "await link.invoke('capture_start', { id, language });",
      "link.listen('quillo-job-status', (job) => run(job));",
      "expect(trail).toEqual(commands('capture_start', 'capture_stop'));",
      "const status: CommandName = 'capture_status';",
      "// sends 'quillo-preview' while recording",
      "const refusal = 'invalid args `id` for command `capture_get`: invalid UUID';",
    ];
    for (const line of typed) expect(offencesIn('planted/file.ts', line)).toEqual([]);
    expect(offencesIn('bridge/host.test.ts', "invokeNative('capture_list');")).toEqual([]);
  });
});
