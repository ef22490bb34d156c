// Writes src/bridge/ipc.generated.ts from the one IPC schema (apps/desktop/ipc/schema.json): the
// command and event names, each command's argument and answer types, each event's payload type, the
// record types, and the tables the bridge checks arguments and reads records with. The file is
// git-ignored and written again by `npm run build`, `typecheck` and `test` (their pre-steps); it is
// rewritten only when its text changes, so builds that watch it are not woken for nothing.
// Usage: node scripts/ipc-types.mjs [--check] (--check: exit 1 when the file is missing or stale).
import { readFile, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const project = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const schemaPath = join(project, '../apps/desktop/ipc/schema.json');
const outPath = join(project, 'src/bridge/ipc.generated.ts');

const ARG_TYPES = ['uuid', 'string', 'boolean', 'number', 'integer', 'count', 'bool_map', 'any', 'record', 'list'];
const VALUE_TYPES = [...ARG_TYPES, 'null'];

function fail(message) {
  console.error(`ipc schema: ${message}`);
  process.exit(1);
}

const pascal = (name) => name.replace(/(^|[_-])([a-z0-9])/g, (_, __, c) => c.toUpperCase());
const quote = (text) => JSON.stringify(text);

// Checks one type descriptor ({type, record?, nullable?, required?, values?}) against the grammar.
function checkType(where, d, records, allowed) {
  if (!allowed.includes(d.type)) fail(`${where}: unknown type ${quote(d.type)}`);
  if (d.record !== undefined) {
    if (d.type !== 'record' && d.type !== 'list') fail(`${where}: only a record or a list names a record`);
    if (records[d.record] === undefined) fail(`${where}: no record ${quote(d.record)}`);
  }
  if (d.values !== undefined && (d.type !== 'string' || !Array.isArray(d.values) || d.values.length === 0)) {
    fail(`${where}: values belong to a string`);
  }
}

// The TypeScript type of a value. `asArgument`: what a page may pass (opaque objects as `object`,
// since a page's own interfaces carry no index signature); else what a reader hands back.
function tsType(d, asArgument) {
  let t;
  switch (d.type) {
    case 'uuid':
    case 'string':
      t = d.values ? d.values.map(quote).join(' | ') : 'string';
      break;
    case 'boolean':
      t = 'boolean';
      break;
    case 'number':
    case 'integer':
    case 'count':
      t = 'number';
      break;
    case 'bool_map':
      t = 'Record<string, boolean>';
      break;
    case 'any':
      t = 'unknown';
      break;
    case 'record':
      t = d.record ? pascal(d.record) : asArgument ? 'object' : 'Record<string, unknown>';
      break;
    case 'list':
      t = d.record ? `${pascal(d.record)}[]` : 'unknown[]';
      if (asArgument) t = `readonly ${t}`;
      break;
    case 'null':
      t = 'void';
      break;
  }
  return d.nullable ? `${t} | null` : t;
}

function generate(schema) {
  if (typeof schema.about !== 'string' || schema.version !== 1) fail('needs "about" and "version": 1');
  const records = schema.records ?? {};
  const out = [
    '// Generated from apps/desktop/ipc/schema.json by web/scripts/ipc-types.mjs: do not edit.',
    '',
  ];
  for (const [name, record] of Object.entries(records)) {
    const keys = new Set();
    for (const f of record.fields) {
      if (keys.has(f.key)) fail(`record ${name}: repeated key ${f.key}`);
      keys.add(f.key);
      checkType(`record ${name}.${f.key}`, f, records, ARG_TYPES);
    }
    out.push(`// ${record.about}`);
    out.push(`export type ${pascal(name)} = {`);
    for (const f of record.fields) out.push(`  ${f.key}${f.required === false ? '?' : ''}: ${tsType(f, false)};`);
    if (record.open) out.push('  [key: string]: unknown;');
    out.push('};', '');
  }

  const names = new Set();
  for (const c of schema.commands) {
    if (names.has(c.name)) fail(`repeated command ${c.name}`);
    names.add(c.name);
    if (!['main', 'tray-menu', 'overlay'].includes(c.window)) fail(`${c.name}: unknown window ${c.window}`);
    if (!['main_thread', 'task'].includes(c.runs_on)) fail(`${c.name}: unknown runs_on ${c.runs_on}`);
    for (const a of c.args) {
      checkType(`${c.name}(${a.key})`, a, records, ARG_TYPES);
      if (typeof a.required !== 'boolean') fail(`${c.name}(${a.key}): required must be true or false`);
    }
    if (c.result !== undefined) checkType(`${c.name} result`, c.result, records, VALUE_TYPES);
  }
  for (const e of schema.events) {
    if (!e.name.startsWith('quillo-')) fail(`event ${e.name}: events are named quillo-*`);
    checkType(`event ${e.name}`, e.payload, records, VALUE_TYPES);
  }

  out.push('// Every record by its schema name.');
  out.push('export interface RecordTypes {');
  for (const name of Object.keys(records)) out.push(`  ${name}: ${pascal(name)};`);
  out.push('}', '');

  out.push('export const COMMAND_NAMES = [');
  for (const c of schema.commands) out.push(`  ${quote(c.name)},`);
  out.push('] as const;', 'export type CommandName = (typeof COMMAND_NAMES)[number];', '');
  out.push('export const EVENT_NAMES = [');
  for (const e of schema.events) out.push(`  ${quote(e.name)},`);
  out.push('] as const;', 'export type EventName = (typeof EVENT_NAMES)[number];', '');

  out.push('// The arguments each command takes; an optional one may be left out or null.');
  out.push('export interface CommandArgs {');
  for (const c of schema.commands) {
    if (c.args.length === 0) {
      out.push(`  ${c.name}: Record<string, never>;`);
      continue;
    }
    const fields = c.args.map((a) => `${a.key}${a.required ? '' : '?'}: ${tsType(a, true)}${a.required ? '' : ' | null'}`);
    out.push(`  ${c.name}: { ${fields.join('; ')} };`);
  }
  out.push('}', '');

  out.push('// The answers that are known, as their readers hand them back.');
  out.push('export interface CommandResults {');
  for (const c of schema.commands) if (c.result !== undefined) out.push(`  ${c.name}: ${tsType(c.result, false)};`);
  out.push('}', '');

  out.push('// What each event carries, as its reader hands it back (void: the event carries nothing to read).');
  out.push('export interface EventPayloads {');
  for (const e of schema.events) out.push(`  ${quote(e.name)}: ${tsType(e.payload, false)};`);
  out.push('}', '');

  const descriptor = (d) => {
    const parts = [`type: ${quote(d.type)}`];
    if (d.record !== undefined) parts.push(`record: ${quote(d.record)}`);
    if (d.nullable) parts.push('nullable: true');
    if (d.values !== undefined) parts.push(`values: [${d.values.map(quote).join(', ')}]`);
    return parts;
  };
  out.push('export type ValueType = ' + VALUE_TYPES.map(quote).join(' | ') + ';');
  out.push('export interface TypeSpec {', '  type: ValueType;', '  record?: string;', '  nullable?: boolean;', '  values?: readonly string[];', '}');
  out.push('export interface ArgSpec extends TypeSpec {', '  key: string;', '  required: boolean;', '}');
  out.push('export interface FieldSpec extends TypeSpec {', '  key: string;', '  required?: boolean;', '}');
  out.push('export interface CommandSpec {', '  window: string;', "  runs_on: 'main_thread' | 'task';", '  args: readonly ArgSpec[];', '  result?: TypeSpec;', '}', '');
  out.push('export const COMMANDS: { readonly [C in CommandName]: CommandSpec } = {');
  for (const c of schema.commands) {
    const args = c.args.map((a) => `{ key: ${quote(a.key)}, ${descriptor(a).join(', ')}, required: ${a.required} }`);
    const result = c.result === undefined ? '' : `, result: { ${descriptor(c.result).join(', ')} }`;
    out.push(`  ${c.name}: { window: ${quote(c.window)}, runs_on: ${quote(c.runs_on)}, args: [${args.join(', ')}]${result} },`);
  }
  out.push('};', '');
  out.push('export const EVENTS: { readonly [E in EventName]: { window: string; payload: TypeSpec } } = {');
  for (const e of schema.events) out.push(`  ${quote(e.name)}: { window: ${quote(e.window)}, payload: { ${descriptor(e.payload).join(', ')} } },`);
  out.push('};', '');
  out.push('export const RECORDS: { readonly [name: string]: { readonly fields: readonly FieldSpec[]; readonly open: boolean } } = {');
  for (const [name, record] of Object.entries(records)) {
    const fields = record.fields.map((f) => {
      const parts = [`key: ${quote(f.key)}`, ...descriptor(f)];
      if (f.required === false) parts.push('required: false');
      return `{ ${parts.join(', ')} }`;
    });
    out.push(`  ${name}: { open: ${record.open === true}, fields: [${fields.join(', ')}] },`);
  }
  out.push('};', '');
  return out.join('\n');
}

const schema = JSON.parse(await readFile(schemaPath, 'utf8'));
const text = generate(schema);
let current = null;
try {
  current = await readFile(outPath, 'utf8');
} catch {
  current = null;
}
if (process.argv.includes('--check')) {
  if (current !== text) fail(`${outPath} is missing or stale: run node scripts/ipc-types.mjs`);
} else if (current !== text) {
  await writeFile(outPath, text);
}
