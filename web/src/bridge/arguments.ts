// The page's copy of the shell's argument check (shell::arguments::decode): a command's JSON
// arguments read by its schema entry, with the same refusal sentences. Each declared key is looked
// up (keys the command does not take are ignored) and checked against its type; an absent or null
// optional key becomes null. The shared corpora under apps/desktop/ipc/testdata hold both sides to
// the same answers. Pure.
import { isJsonObject, JsonFraction, parseStrictJson, type JsonValue } from '../json/strict';
import { COMMANDS, type ArgSpec, type CommandName } from './ipc.generated';

export type ArgumentCheck = { ok: true; args: { [key: string]: JsonValue } } | { ok: false; refusal: string };

const U32_MAX = 0xffff_ffff;
const HEX = /^[0-9a-fA-F]{32}$/;

function invalid(command: CommandName, key: string, reason: string): ArgumentCheck {
  return { ok: false, refusal: `invalid args \`${key}\` for command \`${command}\`: ${reason}` };
}

// The 32 hex digits of a UUID in any of the forms the shell reads (plain, hyphenated, braced, urn).
function uuidDigits(text: string): string | null {
  let body = text;
  if (text.length === 38) {
    if (!text.startsWith('{') || !text.endsWith('}')) return null;
    body = text.slice(1, -1);
  } else if (text.length === 45) {
    if (!text.startsWith('urn:uuid:')) return null;
    body = text.slice(9);
  } else if (text.length !== 32 && text.length !== 36) {
    return null;
  }
  if (body.length === 36) {
    if (body[8] !== '-' || body[13] !== '-' || body[18] !== '-' || body[23] !== '-') return null;
    body = body.slice(0, 8) + body.slice(9, 13) + body.slice(14, 18) + body.slice(19, 23) + body.slice(24);
  }
  return HEX.test(body) ? body.toLowerCase() : null;
}

function canonicalUuid(digits: string): string {
  return `${digits.slice(0, 8)}-${digits.slice(8, 12)}-${digits.slice(12, 16)}-${digits.slice(16, 20)}-${digits.slice(20)}`;
}

// The value for the argument's type, or the reason it cannot be one.
function read(value: JsonValue, arg: ArgSpec): { value: JsonValue } | { reason: string } {
  switch (arg.type) {
    case 'uuid': {
      if (typeof value !== 'string') return { reason: 'expected a UUID string' };
      const digits = uuidDigits(value);
      return digits === null ? { reason: 'invalid UUID' } : { value: canonicalUuid(digits) };
    }
    case 'string':
      return typeof value === 'string' ? { value } : { reason: 'expected a string' };
    case 'boolean':
      return typeof value === 'boolean' ? { value } : { reason: 'expected a boolean' };
    case 'number':
      if (value instanceof JsonFraction) return { value: value.value };
      return typeof value === 'number' ? { value } : { reason: 'expected a number' };
    case 'integer':
    case 'count':
      if (typeof value !== 'number' || value < 0) return { reason: 'expected an unsigned integer' };
      if (arg.type === 'count' && value > U32_MAX) return { reason: 'integer out of range' };
      return { value };
    case 'bool_map':
      if (!isJsonObject(value) || !Object.values(value).every((v) => typeof v === 'boolean')) return { reason: 'expected an object of booleans' };
      return { value };
    case 'any':
      return { value };
    case 'record':
      return isJsonObject(value) ? { value } : { reason: 'expected an object' };
    case 'list':
      return Array.isArray(value) ? { value } : { reason: 'expected an array' };
    case 'null':
      return { reason: 'unknown type' };
  }
}

// The command's arguments from their JSON text (empty text reads as `{}`), or the shell's refusal.
export function checkArguments(command: CommandName, text: string): ArgumentCheck {
  const parsed = parseStrictJson(text === '' ? '{}' : text);
  if (!parsed.ok) return invalid(command, '', parsed.error);
  if (!isJsonObject(parsed.value)) return invalid(command, '', 'expected an argument object');
  const given = parsed.value;
  const args: { [key: string]: JsonValue } = {};
  for (const arg of COMMANDS[command].args) {
    const value = Object.hasOwn(given, arg.key) ? given[arg.key] : undefined;
    if (value === undefined || (!arg.required && value === null)) {
      if (arg.required) return { ok: false, refusal: `command ${command} missing required key ${arg.key}` };
      args[arg.key] = null;
      continue;
    }
    const result = read(value, arg);
    if ('reason' in result) return invalid(command, arg.key, result.reason);
    args[arg.key] = result.value;
  }
  return { ok: true, args };
}
