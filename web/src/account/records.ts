// The account's native records as the page reads them: the snapshot, the `quillo-account` event,
// a cleanup task, the task overview and the local copy summary. Each reader answers a typed value,
// or null for anything that is not one (a caller then keeps what it had). Pure.

export const ACCOUNT_STATES = ['guest', 'signing_in', 'signed_in', 'reauth_required'] as const;
export const AVAILABILITIES = ['not_configured', 'unavailable', 'ready'] as const;
export const TASK_STATES = ['pending', 'running', 'sending', 'reauthenticating', 'completed', 'failed_retryable', 'failed'] as const;
export const CATEGORIES = ['settings', 'dictionary', 'transcripts'] as const;
export const LOCAL_COPY_CHOICES = ['leave', 'keep', 'remove'] as const;

export type AccountState = (typeof ACCOUNT_STATES)[number];
export type Availability = (typeof AVAILABILITIES)[number];
export type TaskState = (typeof TASK_STATES)[number];
export type Category = (typeof CATEGORIES)[number];
export type LocalCopyChoice = (typeof LOCAL_COPY_CHOICES)[number];

export interface Display {
  name: string | null;
  email: string | null;
}

export interface AccountSnapshot {
  state: AccountState;
  availability: Availability;
  generation: number;
  accountKey: { projectId: string; uid: string } | null;
  display: Display | null;
  attemptId: string | null;
  reauthenticating: boolean;
}

export type AccountEvent =
  | { sequence: number; type: 'sign_in_started' }
  | { sequence: number; type: 'auth_snapshot'; snapshot: AccountSnapshot }
  | { sequence: number; type: 'sign_in_finished'; outcome: string; error: string | null }
  | { sequence: number; type: 'session_refreshed' }
  | { sequence: number; type: 'session_invalidated'; reason: string };

export type SensitiveAction =
  | { kind: 'revoke_sessions' }
  | { kind: 'delete_cloud'; categories: Category[]; everywhere: boolean }
  | { kind: 'delete_account' }
  | { kind: 'retry'; operationId: string };

export interface AccountTask {
  operationId: string;
  action: SensitiveAction;
  state: TaskState;
  error: string | null;
}

export interface TaskOverview {
  configured: boolean;
  unfinished: AccountTask[];
}

export interface LocalCopy {
  items: number;
  unsynced: number;
}

type Json = Record<string, unknown>;

function object(value: unknown): Json | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Json) : null;
}

function oneOf<T extends string>(values: readonly T[], value: unknown): T | null {
  return typeof value === 'string' && (values as readonly string[]).includes(value) ? (value as T) : null;
}

function optionalText(value: unknown): string | null | undefined {
  if (value === undefined || value === null) return null;
  return typeof value === 'string' ? value : undefined;
}

function count(value: unknown): number | null {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : null;
}

export function readSnapshot(value: unknown): AccountSnapshot | null {
  const o = object(value);
  if (o === null) return null;
  const state = oneOf(ACCOUNT_STATES, o.state);
  const availability = oneOf(AVAILABILITIES, o.availability);
  const generation = count(o.generation);
  const attemptId = optionalText(o.attemptId);
  if (state === null || availability === null || generation === null || attemptId === undefined) return null;
  if (typeof o.reauthenticating !== 'boolean') return null;
  let display: Display | null = null;
  if (o.display !== undefined && o.display !== null) {
    const d = object(o.display);
    const name = optionalText(d?.name);
    const email = optionalText(d?.email);
    if (d === null || name === undefined || email === undefined) return null;
    display = { name: name === '' ? null : name, email: email === '' ? null : email };
  }
  let accountKey: AccountSnapshot['accountKey'] = null;
  if (o.accountKey !== undefined && o.accountKey !== null) {
    const k = object(o.accountKey);
    if (k === null || typeof k.projectId !== 'string' || typeof k.uid !== 'string') return null;
    accountKey = { projectId: k.projectId, uid: k.uid };
  }
  return { state, availability, generation, accountKey, display, attemptId, reauthenticating: o.reauthenticating };
}

export function readAccountEvent(value: unknown): AccountEvent | null {
  const o = object(value);
  const sequence = count(o?.sequence);
  if (o === null || sequence === null) return null;
  switch (o.type) {
    case 'sign_in_started':
    case 'session_refreshed':
      return { sequence, type: o.type };
    case 'auth_snapshot': {
      const snapshot = readSnapshot(o.snapshot);
      return snapshot === null ? null : { sequence, type: 'auth_snapshot', snapshot };
    }
    case 'sign_in_finished': {
      const error = optionalText(o.error);
      if (typeof o.outcome !== 'string' || error === undefined) return null;
      return { sequence, type: 'sign_in_finished', outcome: o.outcome, error };
    }
    case 'session_invalidated':
      return typeof o.reason === 'string' ? { sequence, type: 'session_invalidated', reason: o.reason } : null;
    default:
      return null;
  }
}

export function readAction(value: unknown): SensitiveAction | null {
  const o = object(value);
  if (o === null) return null;
  switch (o.kind) {
    case 'revoke_sessions':
    case 'delete_account':
      return { kind: o.kind };
    case 'retry':
      return typeof o.operationId === 'string' ? { kind: 'retry', operationId: o.operationId } : null;
    case 'delete_cloud': {
      if (!Array.isArray(o.categories) || typeof o.everywhere !== 'boolean') return null;
      const categories = o.categories.map((c) => oneOf(CATEGORIES, c));
      if (categories.some((c) => c === null)) return null;
      return { kind: 'delete_cloud', categories: categories as Category[], everywhere: o.everywhere };
    }
    default:
      return null;
  }
}

export function readTask(value: unknown): AccountTask | null {
  const o = object(value);
  if (o === null || typeof o.operationId !== 'string') return null;
  const action = readAction(o.action);
  const state = oneOf(TASK_STATES, o.state);
  const error = optionalText(o.error);
  if (action === null || state === null || error === undefined) return null;
  return { operationId: o.operationId, action, state, error };
}

export function readTaskOverview(value: unknown): TaskOverview | null {
  const o = object(value);
  if (o === null || typeof o.configured !== 'boolean' || !Array.isArray(o.unfinished)) return null;
  const unfinished = o.unfinished.map(readTask);
  if (unfinished.some((t) => t === null)) return null;
  return { configured: o.configured, unfinished: unfinished as AccountTask[] };
}

export function readLocalCopy(value: unknown): LocalCopy | null {
  const o = object(value);
  const items = count(o?.items);
  const unsynced = count(o?.unsynced);
  return items === null || unsynced === null ? null : { items, unsynced };
}

// A task is final once it can change no more by itself.
export function isFinal(state: TaskState): boolean {
  return state === 'completed' || state === 'failed' || state === 'failed_retryable';
}
