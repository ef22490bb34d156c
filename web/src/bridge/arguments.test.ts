import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { checkArguments } from './arguments';
import { command, commands } from './ipc';
import { COMMAND_NAMES, type CommandName } from './ipc.generated';

interface CorpusCase {
  name: string;
  command: string;
  args: string;
  expect: string;
  decoded?: unknown;
  read?: string;
}

const isCommand = (name: string): name is CommandName => (COMMAND_NAMES as readonly string[]).includes(name);
const testdata = new URL('../../../apps/desktop/ipc/testdata/', import.meta.url);
const corpusOf = (file: string) => JSON.parse(readFileSync(new URL(file, testdata), 'utf8')) as { cases: CorpusCase[] };
// One corpus per command family, shared with the shell's suite (IpcArgumentCorpus).
const FAMILIES = readdirSync(testdata)
  .filter((file) => file.endsWith('-arguments.json'))
  .sort();
const corpus = corpusOf('capture-arguments.json');

describe.each(FAMILIES)('checkArguments against the shared corpus %s', (file) => {
  const cases = corpusOf(file).cases;
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    if (!isCommand(c.command)) throw new Error(`the corpus names an unknown command ${c.command}`);
    const checked = checkArguments(c.command, c.args);
    if (c.expect === 'ok') expect(checked).toEqual({ ok: true, args: c.decoded });
    else expect(checked).toEqual({ ok: false, refusal: c.expect });
  });

  it('holds accepted and refused calls', () => {
    expect(cases.some((c) => c.expect === 'ok')).toBe(true);
    expect(cases.some((c) => c.expect !== 'ok')).toBe(true);
  });
});

describe('the shared corpora', () => {
  it('are the six families', () => {
    expect(FAMILIES).toEqual(['app-arguments.json', 'capture-arguments.json', 'dictation-arguments.json', 'modes-arguments.json', 'preview-arguments.json', 'probe-arguments.json']);
  });

  it('cover every capture command, with a refusal for each that takes arguments', () => {
    const family = COMMAND_NAMES.filter((name) => name.startsWith('capture_'));
    for (const name of family) expect(corpus.cases.some((c) => c.command === name)).toBe(true);
    const refused = new Set(corpus.cases.filter((c) => c.expect !== 'ok').map((c) => c.command));
    expect(family.filter((name) => !refused.has(name))).toEqual(commands('capture_status', 'capture_list'));
  });

  it('refuse a malformed argument of every command the families read', () => {
    const all = FAMILIES.flatMap((file) => corpusOf(file).cases);
    const refused = new Set(all.filter((c) => c.expect !== 'ok').map((c) => c.command));
    const read = commands(
      'capture_preview_start',
      'capture_preview',
      'session_event',
      'session_waiting',
      'session_refused',
      'modes_save',
      'probe_result',
      'shortcut_capture',
      'credential_prompt',
      'credential_remove',
    );
    expect(read.filter((name) => !refused.has(name))).toEqual([]);
  });
});

describe('checkArguments beyond the corpus', () => {
  it.each([
    ['1 and 1.0 stay apart for an integer', command('storage_preview'), '{"history":true,"beforeMs":1.0}', 'invalid args `beforeMs` for command `storage_preview`: expected an unsigned integer'],
    ['a negative integer', command('storage_preview'), '{"history":true,"beforeMs":-1}', 'invalid args `beforeMs` for command `storage_preview`: expected an unsigned integer'],
    ['a count above 2^32-1', command('session_waiting'), '{"count":4294967296}', 'invalid args `count` for command `session_waiting`: integer out of range'],
    ['a map with a non-boolean', command('probe_result'), '{"result":{"a":true,"b":1}}', 'invalid args `result` for command `probe_result`: expected an object of booleans'],
    ['a list that is an object', command('sync_preview'), '{"categories":{},"disposition":null}', 'invalid args `categories` for command `sync_preview`: expected an array'],
  ] as const)('%s', (_name, command, args, refusal) => {
    expect(checkArguments(command, args)).toEqual({ ok: false, refusal });
  });

  it('reads numbers of every form for a number and keeps `any` values as they came', () => {
    expect(checkArguments('tray_menu_measured', '{"width":1.5e2,"height":-3}')).toEqual({ ok: true, args: { width: 150, height: -3 } });
    expect(checkArguments('session_waiting', '{"count":4294967295}')).toEqual({ ok: true, args: { count: 4294967295 } });
    expect(checkArguments('session_event', '{"message":[1,"a",null]}')).toEqual({ ok: true, args: { message: [1, 'a', null] } });
  });
});
