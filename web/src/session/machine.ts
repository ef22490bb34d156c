// The session owner's pure parts: no promise, timer or listener in them. The owner's machine
// (owner-machine.ts) is built from them: it keeps their states in its own, feeds each of them its
// events, and turns what comes back into its effects (hand out a snapshot or a level, finish a
// capture, start the live preview, arm the discard timer, deliver a text). The machines here,
// `(state, event, now) -> {state, effects}`:
// - the session line: the published snapshot and the facts of its capture (did the capture open,
//   the last level's number), moved by publish requests, capture snapshots and levels;
// - the discard schedule: the recordings a cancel is to delete, each with its attempts left and
//   the time before which an undo may still keep it;
// - the settings waits: starts accepted while the settings were loading, each holding its saved
//   recording until the settings come, then submitted, left unsent, or forgotten;
// - the held starts: starts that came while a capture was still finishing, each waiting for it to
//   end and refused if a stop or cancel came for it meanwhile;
// - the page's owner slot: the one owner the page shares, or the creation of it in progress;
// and the owner's decisions as pure functions of the facts it passes in: the command gate (epoch,
// repeats, availability) with its book of answers, the route of a command, the plan of a stop or
// cancel, what a finished capture left, what a job's report means for the current session and for
// one still waiting for its text, and the snapshot as handed out. The waits between them (opening
// the capture, reading the record, making and following the job, delivering) are the owner
// machine's effects and events.
import type { CaptureSnapshot } from '../capture/native-capture-client';
import type { TranscriptionOptions } from '../capture/options';
import type { NativeRecording } from '../capture/status';
import { jobErrorCode, type Job } from '../jobs/job';
import {
  canTransition,
  isErrorCode,
  parseSessionMessage,
  type AckOutcome,
  type SessionAck,
  type SessionCommand,
  type SessionLevel,
  type SessionSnapshot,
  type SessionState,
} from './message';
import { jobProgress } from './progress';

// ---- the session line ----

export interface Line {
  snapshot: SessionSnapshot;
  // The capture reported recording while the session was still requesting it.
  opened: boolean;
  // The number of the last level handed out for this session.
  sequence: number;
}

export type LineEvent =
  // A change of state; unless forced, only one the transition table allows.
  | { kind: 'publish'; state: SessionState; fields?: Partial<SessionSnapshot>; forced?: boolean }
  // A new session was accepted: it starts requesting with nothing opened or measured yet.
  | { kind: 'start'; sessionId: string }
  // The session was ended before its capture opened (a stop while requesting, a drain, a quit).
  | { kind: 'abandon' }
  | { kind: 'capture'; capture: CaptureSnapshot }
  | { kind: 'level'; rms: number; peak: number };

export type LineEffect =
  // The snapshot changed to this one: hand out the owner's presentation of it.
  | { kind: 'published'; snapshot: SessionSnapshot }
  | { kind: 'level'; level: SessionLevel }
  // The capture ended (or ends now): stop it, drain it, read its record.
  | { kind: 'finish_capture' }
  // The microphone is listening: the live preview may start for this session.
  | { kind: 'start_preview'; sessionId: string };

export interface Step<S, E> {
  state: S;
  effects: E[];
}

export function initialLine(epoch: string): Line {
  return {
    snapshot: { version: 1, kind: 'snapshot', epoch, revision: 0, session_id: null, job_id: null, state: 'idle', audio_saved: false, error_code: null },
    opened: false,
    sequence: 0,
  };
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

// The next snapshot, or null for a change the table does not allow or a snapshot the protocol
// refuses (nothing changes then).
function transition(current: SessionSnapshot, state: SessionState, fields: Partial<SessionSnapshot>, forced: boolean): SessionSnapshot | null {
  if (!forced && !canTransition(current.state, state)) return null;
  const next: SessionSnapshot = {
    ...current,
    ...fields,
    state,
    revision: current.revision + 1,
    error_code: state === 'error' ? (fields.error_code ?? 'capture_failed') : null,
  };
  if (!((state === 'queued' || state === 'transcribing') && next.progress != null)) delete next.progress;
  const parsed = parseSessionMessage(JSON.stringify(next));
  return parsed.ok && parsed.message.kind === 'snapshot' ? parsed.message : null;
}

function publish(step: Step<Line, LineEffect>, state: SessionState, fields: Partial<SessionSnapshot> = {}, forced = false): boolean {
  const next = transition(step.state.snapshot, state, fields, forced);
  if (next === null) return false;
  step.state = { ...step.state, snapshot: next };
  step.effects.push({ kind: 'published', snapshot: next });
  return true;
}

function observeCapture(step: Step<Line, LineEffect>, capture: CaptureSnapshot): void {
  const { snapshot } = step.state;
  const state = snapshot.state;
  const ended = capture.state === 'stopping' || capture.state === 'idle';
  if (capture.state === 'recording' && state === 'requesting') step.state = { ...step.state, opened: true };
  if (step.state.opened && ended && state === 'requesting') {
    // The capture ended before it listened.
    publish(step, 'capturing');
    publish(step, 'saving');
    step.effects.push({ kind: 'finish_capture' });
  } else if (capture.state === 'recording' && state === 'requesting' && capture.listening) {
    if (publish(step, 'capturing') && snapshot.session_id !== null) step.effects.push({ kind: 'start_preview', sessionId: snapshot.session_id });
  } else if (capture.state === 'recording' && state === 'capturing' && capture.savedBytes > 0 && !snapshot.audio_saved) {
    publish(step, 'capturing', { audio_saved: true });
  } else if (ended && state === 'capturing') {
    publish(step, 'saving');
    step.effects.push({ kind: 'finish_capture' });
  }
}

function observeLevel(step: Step<Line, LineEffect>, rms: number, peak: number): void {
  const { snapshot } = step.state;
  if (snapshot.state !== 'capturing' || snapshot.session_id === null) return;
  // The protocol wants 0 ≤ rms ≤ peak ≤ 1; a float's rounding or an over-full sample may not.
  const p = clamp(peak, 0, 1);
  const sequence = step.state.sequence + 1;
  step.state = { ...step.state, sequence };
  const level: SessionLevel = {
    version: 1,
    kind: 'level',
    epoch: snapshot.epoch,
    revision: snapshot.revision,
    session_id: snapshot.session_id,
    sequence,
    rms: clamp(rms, 0, p),
    peak: p,
  };
  if (parseSessionMessage(JSON.stringify(level)).ok) step.effects.push({ kind: 'level', level });
}

export function stepLine(line: Line, event: LineEvent): Step<Line, LineEffect> {
  const step: Step<Line, LineEffect> = { state: line, effects: [] };
  switch (event.kind) {
    case 'publish':
      publish(step, event.state, event.fields, event.forced);
      break;
    case 'start':
      step.state = { ...step.state, opened: false, sequence: 0 };
      publish(step, 'requesting', { session_id: event.sessionId, job_id: null, audio_saved: false }, true);
      break;
    case 'abandon':
      step.state = { ...step.state, opened: false };
      break;
    case 'capture':
      observeCapture(step, event.capture);
      break;
    case 'level':
      observeLevel(step, event.rms, event.peak);
      break;
  }
  return step;
}

// ---- the discard schedule ----

export interface DiscardSchedule {
  // Recordings to delete, with the attempts each has left.
  left: ReadonlyMap<string, number>;
  // The undo time asked for with a cancel whose recording is not queued yet.
  undoable: ReadonlyMap<string, number>;
  // Not to be deleted before this time (ms), while an undo may keep them.
  after: ReadonlyMap<string, number>;
}

export const DISCARD_ATTEMPTS = 60;
export const DISCARD_RETRY_MS = 2000;

export type DiscardEvent =
  | { kind: 'undoable'; sessionId: string; delayMs: number }
  | { kind: 'not_undoable'; sessionId: string }
  | { kind: 'queue'; sessionId: string }
  | { kind: 'keep'; sessionId: string }
  | { kind: 'deleted'; sessionId: string }
  | { kind: 'failed'; sessionId: string }
  | { kind: 'clear' };

export type DiscardEffect =
  // An undo kept a recording that was waiting to be deleted.
  | { kind: 'kept'; sessionId: string }
  // A recording was deleted for good.
  | { kind: 'gone'; sessionId: string };

export const NO_DISCARDS: DiscardSchedule = { left: new Map(), undoable: new Map(), after: new Map() };

function without<V>(map: ReadonlyMap<string, V>, key: string): Map<string, V> {
  const copy = new Map(map);
  copy.delete(key);
  return copy;
}

function updated<V>(map: ReadonlyMap<string, V>, key: string, value: V): Map<string, V> {
  return new Map(map).set(key, value);
}

export function stepDiscards(schedule: DiscardSchedule, event: DiscardEvent, now: number): Step<DiscardSchedule, DiscardEffect> {
  const s = schedule;
  switch (event.kind) {
    case 'undoable':
      return { state: { ...s, undoable: updated(s.undoable, event.sessionId, event.delayMs) }, effects: [] };
    case 'not_undoable':
      return { state: { ...s, undoable: without(s.undoable, event.sessionId) }, effects: [] };
    case 'queue': {
      const left = s.left.has(event.sessionId) ? s.left : updated(s.left, event.sessionId, DISCARD_ATTEMPTS);
      const delay = s.undoable.get(event.sessionId);
      if (delay === undefined) return { state: { ...s, left }, effects: [] };
      return {
        state: { left, undoable: without(s.undoable, event.sessionId), after: updated(s.after, event.sessionId, now + delay) },
        effects: [],
      };
    }
    case 'keep': {
      const undoable = without(s.undoable, event.sessionId);
      if (!s.after.has(event.sessionId)) return { state: { ...s, undoable }, effects: [] };
      return {
        state: { undoable, after: without(s.after, event.sessionId), left: without(s.left, event.sessionId) },
        effects: [{ kind: 'kept', sessionId: event.sessionId }],
      };
    }
    case 'deleted':
      if (!s.left.has(event.sessionId)) return { state: s, effects: [] };
      return {
        state: { ...s, left: without(s.left, event.sessionId), after: without(s.after, event.sessionId) },
        effects: [{ kind: 'gone', sessionId: event.sessionId }],
      };
    case 'failed': {
      if (!s.left.has(event.sessionId)) return { state: s, effects: [] };
      const remaining = (s.left.get(event.sessionId) ?? 1) - 1;
      if (remaining > 0) return { state: { ...s, left: updated(s.left, event.sessionId, remaining) }, effects: [] };
      return { state: { ...s, left: without(s.left, event.sessionId), after: without(s.after, event.sessionId) }, effects: [] };
    }
    case 'clear':
      return { state: { ...s, left: new Map(), after: new Map() }, effects: [] };
  }
}

// The recordings whose deletion may be tried at `now`, in the order they were queued.
export function dueDiscards(schedule: DiscardSchedule, now: number): string[] {
  return [...schedule.left.keys()].filter((id) => {
    const at = schedule.after.get(id);
    return at === undefined || at <= now;
  });
}

// How long until the next try: a held recording's undo time, else the retry period; null when
// nothing is queued.
export function discardWait(schedule: DiscardSchedule, now: number): number | null {
  if (schedule.left.size === 0) return null;
  let wait = Infinity;
  for (const id of schedule.left.keys()) {
    const at = schedule.after.get(id);
    wait = Math.min(wait, at === undefined ? DISCARD_RETRY_MS : Math.max(0, at - now));
  }
  return wait;
}

// ---- the command gate ----

// The answers given, by command id, with the command's text: a repeat is answered from here.
export type AckBook = ReadonlyMap<string, { text: string; ack: SessionAck }>;

export const ACK_LIMIT = 256;

export function makeAck(epoch: string, commandId: string, outcome: AckOutcome, errorCode: string | null = null): SessionAck {
  return { version: 1, kind: 'ack', epoch, command_id: commandId, outcome, error_code: errorCode };
}

// A command answered at the gate, or one the owner has to handle. `text` is the command's canonical
// JSON; `available` whether the owner is open and not disposed.
export function gateCommand(
  book: AckBook,
  epoch: string,
  command: SessionCommand,
  text: string,
  available: boolean,
): { kind: 'answer'; ack: SessionAck } | { kind: 'handle' } {
  const id = command.command_id;
  if (command.epoch !== epoch) return { kind: 'answer', ack: makeAck(epoch, id, 'rejected', 'stale_epoch') };
  const known = book.get(id);
  if (known !== undefined) {
    if (known.text !== text) return { kind: 'answer', ack: makeAck(epoch, id, 'rejected', 'invalid_message') };
    return { kind: 'answer', ack: known.ack.outcome === 'rejected' ? structuredClone(known.ack) : makeAck(epoch, id, 'duplicate') };
  }
  if (!available) return { kind: 'answer', ack: makeAck(epoch, id, 'rejected', 'owner_unavailable') };
  return { kind: 'handle' };
}

// The book with this answer, keeping only the newest ACK_LIMIT.
export function recordAck(book: AckBook, commandId: string, text: string, ack: SessionAck): AckBook {
  const next = new Map(book).set(commandId, { text, ack });
  for (const oldest of next.keys()) {
    if (next.size <= ACK_LIMIT) break;
    next.delete(oldest);
  }
  return next;
}

// ---- a job's report on the current session ----

export const BUSY_STATES: readonly SessionState[] = ['requesting', 'capturing', 'saving'];
export const BACKEND_FAILURE = 'backend_or_storage_unavailable';

export interface JobFacts {
  snapshot: SessionSnapshot;
  canceled: boolean;
  // The session's text is being delivered now.
  processing: boolean;
  // The job's text was delivered (or its delivery started) already.
  delivered: boolean;
  // The owner finished opening (a job found while opening is not pasted again).
  ready: boolean;
  // The session was started on this page (not restored or retried), so its text is delivered.
  live: boolean;
}

// What the current session's job report changes: the snapshot to publish, and whether to deliver.
export function decideJob(facts: JobFacts, job: Job | null, error?: string): { publish: LineEvent | null; deliver: boolean } {
  const none = { publish: null, deliver: false };
  if (facts.canceled || BUSY_STATES.includes(facts.snapshot.state)) return none;
  if (error !== undefined) return { publish: { kind: 'publish', state: 'error', fields: { error_code: error }, forced: true }, deliver: false };
  if (job === null || (facts.processing && facts.delivered)) return none;
  const fields = { job_id: job.id, audio_saved: true };
  switch (job.status.state) {
    case 'queued':
    case 'transcribing':
      return { publish: { kind: 'publish', state: job.status.state, fields: { ...fields, progress: jobProgress(job) }, forced: true }, deliver: false };
    case 'succeeded':
      if (facts.ready && facts.live && !facts.delivered) {
        return { publish: { kind: 'publish', state: 'transcribing', fields: { ...fields, progress: 'processing_text' }, forced: true }, deliver: true };
      }
      return { publish: { kind: 'publish', state: 'success', fields, forced: true }, deliver: false };
    case 'failed': {
      // A code the protocol cannot carry is reported as the backend's failure.
      const code = jobErrorCode(job);
      return { publish: { kind: 'publish', state: 'error', fields: { ...fields, error_code: code !== null && isErrorCode(code) ? code : BACKEND_FAILURE }, forced: true }, deliver: false };
    }
  }
}

// ---- routing a command past the gate ----

export type Route =
  | { kind: 'snapshot' }
  | { kind: 'start' }
  | { kind: 'retry' }
  // A stop or cancel for a start still waiting for the previous capture to finish.
  | { kind: 'stop_queued_start' }
  | { kind: 'stop'; cancel: boolean }
  | { kind: 'reject'; code: 'invalid_message' | 'stale_session' | 'busy' };

export interface RouteFacts {
  // The current session, if any.
  current: string | null;
  // Everything settled: no capture finishing, no job being made, no text being delivered.
  retryAllowed: boolean;
  // A start of the command's session waits for the previous capture to finish.
  queuedStart: boolean;
}

export function routeCommand(command: SessionCommand, facts: RouteFacts): Route {
  if (command.action === 'snapshot') return { kind: 'snapshot' };
  if (command.action === 'start') return { kind: 'start' };
  if (command.session_id === null) return { kind: 'reject', code: 'invalid_message' };
  if (command.action === 'retry' && facts.retryAllowed) return { kind: 'retry' };
  const stopping = command.action === 'stop' || command.action === 'cancel';
  if (stopping && facts.queuedStart) return { kind: 'stop_queued_start' };
  if (command.session_id !== facts.current) return { kind: 'reject', code: 'stale_session' };
  if (stopping) return { kind: 'stop', cancel: command.action === 'cancel' };
  return { kind: 'reject', code: 'busy' };
}

// ---- what a stop or cancel does to the current session ----

export interface StopPlan {
  // The session is canceled (its text no longer wanted); `discard`: its recording is deleted too.
  cancel: boolean;
  discard: boolean;
  // abandon: end a capture that never opened; finish: stop and save the capture; cancel_job: stop
  // the job being made or run; none: a stop while the job is made or runs still wants the text.
  then: 'abandon' | 'finish' | 'cancel_job' | 'none';
}

// `state` is the session's state once a capture that opened while requesting shows as capturing;
// `submitting`: its job is being made.
export function planStop(state: SessionState, cancel: boolean, submitting: boolean): StopPlan | null {
  if ((state === 'success' || state === 'saved' || state === 'error' || state === 'canceled') && !submitting) return null;
  const canceled = cancel || state === 'requesting';
  const plan = { cancel: canceled, discard: cancel };
  if (state === 'requesting') return { ...plan, then: 'abandon' };
  if (state === 'capturing' || state === 'saving') return { ...plan, then: 'finish' };
  if (cancel && (submitting || state === 'queued' || state === 'transcribing')) return { ...plan, then: 'cancel_job' };
  return { ...plan, then: 'none' };
}

// ---- what a finished capture left ----

export type CaptureOutcome =
  | { kind: 'failed'; audioSaved: boolean }
  | { kind: 'canceled'; audioSaved: boolean }
  | { kind: 'missing' }
  | { kind: 'saved' };

// `bytes`: the recording's saved length, null when the shell has no record of it.
export function judgeCapture(captureError: string | null, bytes: number | null, canceled: boolean): CaptureOutcome {
  const hasBytes = bytes !== null && bytes > 0;
  if (captureError !== null) return { kind: 'failed', audioSaved: hasBytes };
  if (canceled) return { kind: 'canceled', audioSaved: hasBytes };
  return hasBytes ? { kind: 'saved' } : { kind: 'missing' };
}

// ---- the snapshot as handed out ----

// A saved dictation whose job is still to be made reads `saving`, so the panel keeps showing that
// it is being processed. `pending`: its job is being made, or will be once the settings are read.
export function presentSnapshot(snapshot: SessionSnapshot, canceled: boolean, pending: boolean): SessionSnapshot {
  const v = structuredClone(snapshot);
  if (v.state === 'saved' && !canceled && v.session_id !== null && pending) v.state = 'saving';
  return v;
}

// ---- dictations that still wait for their text after a new one started ----

// By session id, oldest first; `live`: started on this page, so its text is still delivered.
export type Detached = ReadonlyMap<string, { live: boolean }>;

export const DETACHED_LIMIT = 16;

// The list with `sessionId` as its newest entry, keeping only the newest DETACHED_LIMIT.
export function detach(list: Detached, sessionId: string, live: boolean): Detached {
  const next = new Map(list);
  next.delete(sessionId);
  next.set(sessionId, { live });
  for (const oldest of next.keys()) {
    if (next.size <= DETACHED_LIMIT) break;
    next.delete(oldest);
  }
  return next;
}

// What a job report means for a detached dictation: nothing yet, deliver its text, or stop
// waiting for it. `active`: the tracker still runs its job (after an error report).
export function decideDetachedJob(
  entry: { live: boolean },
  facts: { processing: boolean; delivered: boolean; ready: boolean; active: boolean },
  job: Job | null,
  error?: string,
): 'wait' | 'deliver' | 'settle' {
  if (error !== undefined) return facts.active ? 'wait' : 'settle';
  const running = job?.status.state === 'queued' || job?.status.state === 'transcribing';
  if (running || facts.processing) return 'wait';
  if (job === null || job.status.state !== 'succeeded' || !entry.live || !facts.ready || facts.delivered) return 'settle';
  return 'deliver';
}

// ---- starts waiting for the settings ----

export interface SessionSettings {
  language: string;
  options: TranscriptionOptions | null;
  loading: boolean;
}

// By session id, in the order accepted: a start accepted while the settings were still loading,
// with the start's command id (its job's key) and, once its capture is saved, its recording.
export type SettingsWaits = ReadonlyMap<string, { commandId: string; recording?: NativeRecording }>;

export const NO_SETTINGS_WAITS: SettingsWaits = new Map();

export type SettingsEvent =
  | { kind: 'wait'; sessionId: string; commandId: string }
  // The session no longer waits (canceled, retried, drained).
  | { kind: 'forget'; sessionId: string }
  // The session's capture was saved.
  | { kind: 'saved'; sessionId: string; recording: NativeRecording }
  // The settings changed: `current` is the current session, `canceled` whether it was canceled,
  // `capturing` whether it is capturing now.
  | { kind: 'loaded'; settings: SessionSettings; current: string | null; canceled: boolean; capturing: boolean }
  | { kind: 'clear' };

export type SettingsEffect =
  // The saved recording is held for the settings; its job counts as being made.
  | { kind: 'held'; sessionId: string }
  // The current session takes these settings; `preview`: its live preview starts with them.
  | { kind: 'adopt'; sessionId: string; settings: SessionSettings; preview: boolean }
  | { kind: 'submit'; recording: NativeRecording; options: TranscriptionOptions; key: string }
  // No options came: the held recording stays unsent.
  | { kind: 'unsent'; sessionId: string };

export function stepSettings(waits: SettingsWaits, event: SettingsEvent): Step<SettingsWaits, SettingsEffect> {
  switch (event.kind) {
    case 'wait':
      return { state: updated(waits, event.sessionId, { commandId: event.commandId }), effects: [] };
    case 'forget':
      return { state: waits.has(event.sessionId) ? without(waits, event.sessionId) : waits, effects: [] };
    case 'saved': {
      const entry = waits.get(event.sessionId);
      if (entry === undefined) return { state: waits, effects: [] };
      return { state: updated(waits, event.sessionId, { ...entry, recording: event.recording }), effects: [{ kind: 'held', sessionId: event.sessionId }] };
    }
    case 'loaded': {
      const { settings } = event;
      if (settings.loading) return { state: waits, effects: [] };
      const effects: SettingsEffect[] = [];
      for (const [sessionId, entry] of waits) {
        if (sessionId === event.current && !event.canceled) effects.push({ kind: 'adopt', sessionId, settings, preview: event.capturing });
        if (entry.recording === undefined) continue;
        if (settings.options !== null) effects.push({ kind: 'submit', recording: entry.recording, options: settings.options, key: entry.commandId });
        else effects.push({ kind: 'unsent', sessionId });
      }
      return { state: NO_SETTINGS_WAITS, effects };
    }
    case 'clear':
      return { state: NO_SETTINGS_WAITS, effects: [] };
  }
}

// ---- starts held behind a finishing capture ----

// By session id: a start that came while the previous capture was still finishing; `stopped`: a
// stop or cancel came for it meanwhile.
export type HeldStarts = ReadonlyMap<string, { stopped: boolean }>;

export const NO_HELD_STARTS: HeldStarts = new Map();

export type HeldEvent =
  // A start of this session arrives; `finishing`: a capture is still being stopped and saved.
  | { kind: 'start'; sessionId: string; finishing: boolean }
  // A stop or cancel for this session.
  | { kind: 'stop'; sessionId: string }
  // The capture a held start waited for has finished.
  | { kind: 'finished'; sessionId: string };

export type HeldEffect =
  // The same start is already held.
  | { kind: 'duplicate' }
  // Wait for the capture to finish, then send `finished`.
  | { kind: 'hold' }
  // Go on with the start.
  | { kind: 'go' }
  // A stop came for it while it was held.
  | { kind: 'refuse'; code: 'canceled' };

export function stepHeld(held: HeldStarts, event: HeldEvent): Step<HeldStarts, HeldEffect> {
  const entry = held.get(event.sessionId);
  switch (event.kind) {
    case 'start':
      if (entry !== undefined) return { state: held, effects: [{ kind: 'duplicate' }] };
      if (!event.finishing) return { state: held, effects: [{ kind: 'go' }] };
      return { state: updated(held, event.sessionId, { stopped: false }), effects: [{ kind: 'hold' }] };
    case 'stop':
      return { state: entry === undefined ? held : updated(held, event.sessionId, { stopped: true }), effects: [] };
    case 'finished':
      if (entry === undefined) return { state: held, effects: [{ kind: 'go' }] };
      return { state: without(held, event.sessionId), effects: [entry.stopped ? { kind: 'refuse', code: 'canceled' } : { kind: 'go' }] };
  }
}

// ---- the page's one owner ----

// The owner the page shares (kept after its disposal, when it is no longer handed out) and the
// creation of one in progress. Generic, so that this file knows neither the owner nor a promise.
export interface OwnerSlot<T, P> {
  existing: T | null;
  creating: P | null;
}

export type SlotEvent<T, P> =
  // The page asks for its owner; `existingOpen`: the existing one is not disposed.
  | { kind: 'request'; existingOpen: boolean }
  // A creation started.
  | { kind: 'creating'; creating: P }
  | { kind: 'created'; owner: T }
  // A failed creation is not kept, so that the next request tries again.
  | { kind: 'failed' };

export type SlotEffect<T, P> = { kind: 'reuse'; owner: T } | { kind: 'join'; creating: P } | { kind: 'create' };

export function stepSlot<T, P>(slot: OwnerSlot<T, P>, event: SlotEvent<T, P>): Step<OwnerSlot<T, P>, SlotEffect<T, P>> {
  switch (event.kind) {
    case 'request':
      if (slot.existing !== null && event.existingOpen) return { state: slot, effects: [{ kind: 'reuse', owner: slot.existing }] };
      if (slot.creating !== null) return { state: slot, effects: [{ kind: 'join', creating: slot.creating }] };
      return { state: slot, effects: [{ kind: 'create' }] };
    case 'creating':
      return { state: { ...slot, creating: event.creating }, effects: [] };
    case 'created':
      return { state: { existing: event.owner, creating: null }, effects: [] };
    case 'failed':
      return { state: { ...slot, creating: null }, effects: [] };
  }
}
