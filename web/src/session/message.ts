// The session protocol, version 1: the messages between the native shell and the main page's
// session owner, and the one parser every command received and every snapshot published passes.
// Pure functions; no state.

import { isJsonObject, JsonFraction, parseStrictJson, type JsonValue } from '../json/strict';

export const SESSION_MESSAGE_MAX_BYTES = 4096;

export const SESSION_STATES = [
  'idle',
  'requesting',
  'capturing',
  'saving',
  'saved',
  'queued',
  'transcribing',
  'success',
  'canceled',
  'error',
] as const;
export type SessionState = (typeof SESSION_STATES)[number];

export const SETTLED_STATES: readonly SessionState[] = ['idle', 'saved', 'success', 'canceled', 'error'];

// Allowed next states; every state may also move to itself.
export const SESSION_TRANSITIONS: Readonly<Record<SessionState, readonly SessionState[]>> = {
  idle: ['requesting'],
  requesting: ['capturing', 'canceled', 'error'],
  capturing: ['saving', 'error'],
  saving: ['saved', 'canceled', 'error'],
  saved: ['queued', 'error', 'requesting'],
  queued: ['transcribing', 'success', 'error', 'canceled'],
  transcribing: ['queued', 'success', 'error', 'canceled'],
  success: ['queued', 'requesting'],
  canceled: ['queued', 'requesting'],
  error: ['queued', 'requesting'],
};

export function canTransition(from: SessionState, to: SessionState): boolean {
  return from === to || SESSION_TRANSITIONS[from].includes(to);
}

export const COMMAND_ACTIONS = ['start', 'stop', 'cancel', 'retry', 'snapshot'] as const;
export type CommandAction = (typeof COMMAND_ACTIONS)[number];

export const PROGRESS_VALUES = ['waiting_for_capacity', 'retrying_1', 'retrying_2', 'processing_text'] as const;
export type Progress = (typeof PROGRESS_VALUES)[number];

export const ACK_OUTCOMES = ['accepted', 'duplicate', 'rejected'] as const;
export type AckOutcome = (typeof ACK_OUTCOMES)[number];

export const ACK_ERROR_CODES = [
  'stale_epoch',
  'invalid_message',
  'owner_unavailable',
  'busy',
  'stale_session',
  'canceled',
] as const;

export interface SessionCommand {
  version: 1;
  kind: 'command';
  epoch: string;
  command_id: string;
  action: CommandAction;
  session_id: string | null;
}

export interface SessionSnapshot {
  version: 1;
  kind: 'snapshot';
  epoch: string;
  revision: number;
  session_id: string | null;
  job_id: string | null;
  state: SessionState;
  audio_saved: boolean;
  error_code: string | null;
  progress?: Progress | null;
}

export interface SessionLevel {
  version: 1;
  kind: 'level';
  epoch: string;
  revision: number;
  session_id: string;
  sequence: number;
  rms: number;
  peak: number;
}

export interface SessionAck {
  version: 1;
  kind: 'ack';
  epoch: string;
  command_id: string;
  outcome: AckOutcome;
  error_code: string | null;
}

export type SessionMessage = SessionCommand | SessionSnapshot | SessionLevel | SessionAck;

export type SessionParseFailure = 'message_too_large' | 'invalid_message' | 'json_error';
export type SessionParseResult =
  | { ok: true; message: SessionMessage }
  // `error` is the sentence-free reason: the code itself, or the JSON reader's own error.
  | { ok: false; code: SessionParseFailure; error: string };

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const ERROR_CODE = /^[a-z][a-z0-9_]{0,63}$/;

export function isLowerUuid(value: unknown): value is string {
  return typeof value === 'string' && UUID.test(value);
}

export function isErrorCode(value: unknown): value is string {
  return typeof value === 'string' && ERROR_CODE.test(value);
}

function oneOf<T extends string>(list: readonly T[], value: JsonValue | undefined): value is T {
  return typeof value === 'string' && (list as readonly string[]).includes(value);
}

// Unsigned integer tokens only: "1.0" or "1e0" is not a revision, and neither is "-0", which the
// native reader takes as a signed token.
function isCount(value: JsonValue | undefined): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 && !Object.is(value, -0);
}

function finite(value: JsonValue | undefined): number | null {
  if (typeof value === 'number') return value;
  if (value instanceof JsonFraction && Number.isFinite(value.value)) return value.value;
  return null;
}

function uuidOrNull(value: JsonValue | undefined): value is string | null {
  return value === null || isLowerUuid(value);
}

function hasExactly(object: { [key: string]: JsonValue }, keys: readonly string[]): boolean {
  const present = Object.keys(object);
  return present.length === keys.length && keys.every((k) => Object.prototype.hasOwnProperty.call(object, k));
}

const BASE = ['version', 'kind', 'epoch'];

function readCommand(o: { [key: string]: JsonValue }, epoch: string): SessionCommand | null {
  if (!hasExactly(o, [...BASE, 'command_id', 'action', 'session_id'])) return null;
  const { command_id, action, session_id } = o;
  if (!isLowerUuid(command_id) || !oneOf(COMMAND_ACTIONS, action)) return null;
  if (action === 'snapshot' ? session_id !== null : !isLowerUuid(session_id)) return null;
  return { version: 1, kind: 'command', epoch, command_id, action, session_id: session_id as string | null };
}

function readSnapshot(o: { [key: string]: JsonValue }, epoch: string): SessionSnapshot | null {
  const keys = [...BASE, 'revision', 'session_id', 'job_id', 'state', 'audio_saved', 'error_code'];
  const withProgress = Object.prototype.hasOwnProperty.call(o, 'progress');
  if (!hasExactly(o, withProgress ? [...keys, 'progress'] : keys)) return null;
  const { revision, session_id, job_id, state, audio_saved, error_code, progress } = o;
  if (!isCount(revision) || !uuidOrNull(session_id) || !uuidOrNull(job_id)) return null;
  if (!oneOf(SESSION_STATES, state) || typeof audio_saved !== 'boolean') return null;
  if (error_code !== null && !isErrorCode(error_code)) return null;
  if (withProgress && progress !== null) {
    if (!oneOf(PROGRESS_VALUES, progress) || (state !== 'queued' && state !== 'transcribing')) return null;
  }
  if (state === 'idle') {
    if (session_id !== null || job_id !== null || audio_saved) return null;
  } else if (session_id === null) {
    return null;
  }
  if ((state === 'queued' || state === 'transcribing' || state === 'success') && (job_id === null || !audio_saved)) return null;
  if (state === 'saved' && !audio_saved) return null;
  if ((state === 'error') !== (error_code !== null)) return null;
  const snapshot: SessionSnapshot = {
    version: 1,
    kind: 'snapshot',
    epoch,
    revision,
    session_id,
    job_id,
    state,
    audio_saved,
    error_code: error_code as string | null,
  };
  if (withProgress) snapshot.progress = progress as Progress | null;
  return snapshot;
}

function readLevel(o: { [key: string]: JsonValue }, epoch: string): SessionLevel | null {
  if (!hasExactly(o, [...BASE, 'revision', 'session_id', 'sequence', 'rms', 'peak'])) return null;
  const { revision, session_id, sequence } = o;
  const rms = finite(o.rms);
  const peak = finite(o.peak);
  if (!isCount(revision) || !isCount(sequence) || !isLowerUuid(session_id)) return null;
  if (rms === null || peak === null || !(rms >= 0 && rms <= peak && peak <= 1)) return null;
  return { version: 1, kind: 'level', epoch, revision, session_id, sequence, rms, peak };
}

function readAck(o: { [key: string]: JsonValue }, epoch: string): SessionAck | null {
  if (!hasExactly(o, [...BASE, 'command_id', 'outcome', 'error_code'])) return null;
  const { command_id, outcome, error_code } = o;
  if (!isLowerUuid(command_id) || !oneOf(ACK_OUTCOMES, outcome)) return null;
  if (outcome === 'rejected' ? !isErrorCode(error_code) : error_code !== null) return null;
  return { version: 1, kind: 'ack', epoch, command_id, outcome, error_code: error_code as string | null };
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

export function parseSessionMessage(text: string): SessionParseResult {
  if (utf8Length(text) > SESSION_MESSAGE_MAX_BYTES) {
    return { ok: false, code: 'message_too_large', error: 'message_too_large' };
  }
  const json = parseStrictJson(text);
  if (!json.ok) return { ok: false, code: 'json_error', error: json.error };
  const invalid = { ok: false, code: 'invalid_message', error: 'invalid_message' } as const;
  const o = json.value;
  if (!isJsonObject(o) || o.version !== 1 || !isLowerUuid(o.epoch)) return invalid;
  const epoch = o.epoch;
  let message: SessionMessage | null = null;
  switch (o.kind) {
    case 'command':
      message = readCommand(o, epoch);
      break;
    case 'snapshot':
      message = readSnapshot(o, epoch);
      break;
    case 'level':
      message = readLevel(o, epoch);
      break;
    case 'ack':
      message = readAck(o, epoch);
      break;
  }
  return message === null ? invalid : { ok: true, message };
}
