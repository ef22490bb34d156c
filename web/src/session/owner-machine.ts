// The whole session owner as one pure machine, `(state, event, now) -> {state, effects}`: every
// dictation of the page from the shell's command to the delivered text. The waits of a dictation
// (reading a record, reserving the session, opening and draining the capture, making the job,
// delivering, deleting a discarded recording, the discard timer) are effects here, and their
// results come back as events that name the session and the generation they were started in; a
// result for a session that is no longer the current one, or for an older generation, changes
// only the bookkeeping it owns. The runner (owner.ts) keeps the state, performs the effects through
// the capture client, the job tracker, the delivery and the clock, and feeds their results back.
// Facts the machine cannot know (the capture client's snapshot, the settings as they are now) come
// inside the events that need them, read by the runner when it sends the event.
import type { CaptureSnapshot } from '../capture/native-capture-client';
import type { TranscriptionOptions } from '../capture/options';
import type { NativeRecording } from '../capture/status';
import type { Job } from '../jobs/job';
import type { DeliveryOutcome } from './deliver';
import {
  BUSY_STATES,
  decideDetachedJob,
  decideJob,
  detach,
  discardWait,
  dueDiscards,
  gateCommand,
  initialLine,
  judgeCapture,
  makeAck,
  NO_DISCARDS,
  NO_HELD_STARTS,
  NO_SETTINGS_WAITS,
  planStop,
  presentSnapshot,
  recordAck,
  routeCommand,
  stepDiscards,
  stepHeld,
  stepLine,
  stepSettings,
  type AckBook,
  type Detached,
  type DiscardEvent,
  type DiscardSchedule,
  type HeldEvent,
  type HeldStarts,
  type Line,
  type LineEvent,
  type SessionSettings,
  type SettingsEvent,
  type SettingsWaits,
  type Step,
} from './machine';
import { SETTLED_STATES, type AckOutcome, type SessionAck, type SessionCommand, type SessionLevel, type SessionSnapshot, type SessionState } from './message';

export const PROCESSING_MESSAGE = 'Processing the captured mode…';

// A caller waiting for an answer (a command's acknowledgement, the end of a drain); the runner
// hands out the numbers and keeps the promises.
export type Reply = number;

// A command or drain waiting for the capture being finished.
export type FinishWaiter =
  | { kind: 'held'; command: SessionCommand; text: string; reply: Reply }
  | { kind: 'drain'; reply: Reply };

// The capture being stopped, drained and judged; at most one at a time.
export interface Finishing {
  sessionId: string;
  generation: number;
  // The capture's error once drained.
  captureError: string | null;
  // While its canceled recording is being deleted: whether it held audio.
  audioSaved: boolean;
}

// A pass over the discard schedule: the recordings queued when the timer fired, each tried at most
// once, in order, if still due at `now`.
export interface DiscardRun {
  now: number;
  queue: readonly string[];
}

export interface OwnerState {
  epoch: string;
  line: Line;
  discards: DiscardSchedule;
  acks: AckBook;
  // Raised whenever the current session's waits must no longer act.
  generation: number;
  canceled: boolean;
  // The current session's recording is to be deleted.
  discarding: boolean;
  // The session started on this page, whose text is delivered.
  live: string | null;
  // The current start's command id: its job's key.
  autoKey: string | null;
  // The settings the current session took at its start.
  settings: SessionSettings | null;
  settingsWaits: SettingsWaits;
  // Sessions whose job is being made, and whose text is being delivered.
  submitting: ReadonlySet<string>;
  processing: ReadonlySet<string>;
  detached: Detached;
  held: HeldStarts;
  finishing: Finishing | null;
  waiters: readonly FinishWaiter[];
  // Jobs whose delivery started.
  delivered: ReadonlySet<string>;
  timerArmed: boolean;
  discardRun: DiscardRun | null;
  preview: string;
  delivery: DeliveryOutcome | null;
  ready: boolean;
  disposed: boolean;
}

export function initialOwner(epoch: string): OwnerState {
  return {
    epoch,
    line: initialLine(epoch),
    discards: NO_DISCARDS,
    acks: new Map(),
    generation: 0,
    canceled: false,
    discarding: false,
    live: null,
    autoKey: null,
    settings: null,
    settingsWaits: NO_SETTINGS_WAITS,
    submitting: new Set(),
    processing: new Set(),
    detached: new Map(),
    held: NO_HELD_STARTS,
    finishing: null,
    waiters: [],
    delivered: new Set(),
    timerArmed: false,
    discardRun: null,
    preview: '',
    delivery: null,
    ready: false,
    disposed: false,
  };
}

// What the runner read from the capture client and the settings when it sent the event.
export interface World {
  capture: CaptureSnapshot;
  settings: SessionSettings;
}

// Who asked for a record or a deletion, so that the answer goes back to the right wait.
export type RecordPurpose = 'begin' | 'finish' | 'retry';
export type DiscardPurpose = 'finish' | 'schedule';

// A wait's result: the value, or that it threw.
export type Outcome<T> = { ok: true; value: T } | { ok: false };

export type OwnerEvent =
  // Opening: the newest saved recording, shown as saved (no revision of its own), with its job.
  | { kind: 'restored'; sessionId: string; job: Job | undefined }
  | { kind: 'opened' }
  // A parsed command past the protocol; `completed`: the tracker knows its id as a job's key.
  // `running`: the tracker is making or following a job for the command's session.
  | { kind: 'command'; command: SessionCommand; text: string; reply: Reply; world: World; completed: boolean; running: boolean }
  // The capture the waiters waited for has finished.
  | { kind: 'resume'; world: World }
  | { kind: 'capture'; capture: CaptureSnapshot }
  | { kind: 'level'; rms: number; peak: number }
  | { kind: 'preview'; text: string }
  | { kind: 'settings'; settings: SessionSettings }
  // The tracker's report; `active`: the tracker still runs the session's job.
  | { kind: 'job'; sessionId: string; job: Job | null; error?: string; active: boolean }
  | { kind: 'drain'; reply: Reply; capture: CaptureSnapshot }
  | { kind: 'dispose' }
  | { kind: 'undoable'; sessionId: string; delayMs: number }
  | { kind: 'not_undoable'; sessionId: string }
  | { kind: 'keep'; sessionId: string }
  // Results of effects.
  // `key`: a retry's command id, its job's key.
  | { kind: 'record'; purpose: RecordPurpose; sessionId: string; generation: number; key: string | null; result: Outcome<NativeRecording | null> }
  | { kind: 'reserved'; sessionId: string; generation: number; result: Outcome<boolean> }
  | { kind: 'capture_started'; sessionId: string; generation: number; ok: boolean; capture: CaptureSnapshot }
  // The finishing capture drained; `error`: the capture's error then.
  | { kind: 'drained'; ok: boolean; error: string | null }
  // A drain of a capture that never opened came back.
  | { kind: 'drain_stopped'; reply: Reply; ok: boolean; error?: unknown }
  | { kind: 'submitted'; sessionId: string; retry: number | null; ok: boolean }
  | { kind: 'delivered'; sessionId: string; generation: number; jobId: string; outcome: DeliveryOutcome }
  | { kind: 'discarded'; purpose: DiscardPurpose; sessionId: string; deleted: boolean }
  | { kind: 'timer' };

export type OwnerEffect =
  | { kind: 'emit'; message: SessionSnapshot | SessionLevel }
  | { kind: 'notify'; what: 'preview' | 'delivery' | 'waiting' }
  | { kind: 'reply'; reply: Reply; ack: SessionAck }
  // A drain ended (or failed).
  | { kind: 'resolve'; reply: Reply }
  | { kind: 'reject'; reply: Reply; error: unknown }
  | { kind: 'read_record'; purpose: RecordPurpose; sessionId: string; generation: number; key: string | null }
  | { kind: 'reserve'; sessionId: string; generation: number }
  | { kind: 'start_capture'; sessionId: string; generation: number; language: string }
  // Stop and drain the capture; `then`: which event its end is sent as (none: nobody waits).
  | { kind: 'stop_capture'; transcribe: boolean; then: { kind: 'drained' } | { kind: 'drain_stopped'; reply: Reply } | null }
  | { kind: 'start_preview'; sessionId: string; options: TranscriptionOptions | null }
  | { kind: 'stop_preview' }
  | { kind: 'submit'; recording: NativeRecording; options: TranscriptionOptions | null; key: string; retry: number | null }
  | { kind: 'cancel_job'; sessionId: string }
  | { kind: 'deliver'; sessionId: string; generation: number; job: Job }
  // Delete the recording and forget its job; sent back as `discarded`.
  | { kind: 'discard'; purpose: DiscardPurpose; sessionId: string }
  | { kind: 'arm_timer'; ms: number }
  | { kind: 'clear_timer' }
  // The capture being finished ended and someone waits for it: send `resume`.
  | { kind: 'finished' }
  // An undo kept a recording that was to be deleted.
  | { kind: 'kept'; sessionId: string }
  // Disposed: stop following the capture and the page.
  | { kind: 'unbind' };

type Draft = Step<OwnerState, OwnerEffect> & { now: number };

function added<T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> {
  return set.has(value) ? set : new Set(set).add(value);
}

function removed<T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> {
  if (!set.has(value)) return set;
  const copy = new Set(set);
  copy.delete(value);
  return copy;
}

function set(d: Draft, fields: Partial<OwnerState>): void {
  d.state = { ...d.state, ...fields };
}

function fx(d: Draft, effect: OwnerEffect): void {
  d.effects.push(effect);
}

// ---- readers ----

// The snapshot as handed out: a saved dictation whose job is still to be made reads `saving`.
export function present(s: OwnerState, snapshot: SessionSnapshot = s.line.snapshot): SessionSnapshot {
  const id = snapshot.session_id;
  const pending = id !== null && (s.submitting.has(id) || (id === s.live && (s.settings?.options != null || s.settingsWaits.has(id))));
  return presentSnapshot(snapshot, s.canceled, pending);
}

// The dictations still waiting for their text to be pasted.
export function waitingCount(s: OwnerState): number {
  return [...s.detached.values()].filter((d) => d.live).length;
}

// Nothing of the owner's own in flight: history may be deleted as far as the owner knows (the
// runner adds the capture's and the tracker's view).
export function ownerSettled(s: OwnerState): boolean {
  return (
    s.ready &&
    !s.disposed &&
    s.submitting.size === 0 &&
    s.processing.size === 0 &&
    s.detached.size === 0 &&
    s.finishing === null &&
    SETTLED_STATES.includes(s.line.snapshot.state)
  );
}

// Whether a delivery started in `generation` for `sessionId` is still wanted.
export function deliveryWanted(s: OwnerState, sessionId: string, generation: number): boolean {
  return s.detached.has(sessionId) || (inGeneration(s, sessionId, generation) && !s.canceled);
}

function inGeneration(s: OwnerState, sessionId: string, generation: number): boolean {
  return !s.disposed && s.line.snapshot.session_id === sessionId && s.generation === generation;
}

// ---- the sub-machines ----

function moveLine(d: Draft, event: LineEvent): boolean {
  const step = stepLine(d.state.line, event);
  set(d, { line: step.state });
  let published = false;
  for (const effect of step.effects) {
    switch (effect.kind) {
      case 'published':
        published = true;
        fx(d, { kind: 'emit', message: present(d.state, effect.snapshot) });
        break;
      case 'level':
        fx(d, { kind: 'emit', message: effect.level });
        break;
      case 'finish_capture':
        startFinish(d);
        break;
      case 'start_preview':
        fx(d, { kind: 'start_preview', sessionId: effect.sessionId, options: d.state.settings?.options ?? null });
        break;
    }
  }
  return published;
}

function publish(d: Draft, state: SessionState, fields: Partial<SessionSnapshot> = {}, forced = false): boolean {
  return moveLine(d, { kind: 'publish', state, fields, forced });
}

function fail(d: Draft, code: string, fields: Partial<SessionSnapshot> = {}): void {
  publish(d, 'error', { ...fields, error_code: code }, true);
}

function moveSettings(d: Draft, event: SettingsEvent) {
  const step = stepSettings(d.state.settingsWaits, event);
  set(d, { settingsWaits: step.state });
  return step.effects;
}

function moveHeld(d: Draft, event: HeldEvent) {
  const step = stepHeld(d.state.held, event);
  set(d, { held: step.state });
  return step.effects;
}

function moveDiscards(d: Draft, event: DiscardEvent) {
  const step = stepDiscards(d.state.discards, event, d.now);
  set(d, { discards: step.state });
  return step.effects;
}

function setDelivery(d: Draft, outcome: DeliveryOutcome | null): void {
  set(d, { delivery: outcome });
  fx(d, { kind: 'notify', what: 'delivery' });
}

function current(d: Draft, sessionId: string, generation: number): boolean {
  return inGeneration(d.state, sessionId, generation);
}

// ---- commands ----

function reply(d: Draft, command: SessionCommand, text: string, to: Reply, outcome: AckOutcome, code: string | null = null): void {
  const ack = makeAck(d.state.epoch, command.command_id, outcome, code);
  set(d, { acks: recordAck(d.state.acks, command.command_id, text, ack) });
  fx(d, { kind: 'reply', reply: to, ack });
}

function retryJoins(s: OwnerState, sessionId: string, running: boolean): boolean {
  if (running || s.submitting.has(sessionId) || s.processing.has(sessionId)) return true;
  const line = s.line.snapshot;
  return line.session_id === sessionId && (line.state === 'queued' || line.state === 'transcribing');
}

function onCommand(d: Draft, event: Extract<OwnerEvent, { kind: 'command' }>): void {
  const { command, text, world } = event;
  const s = d.state;
  const gate = gateCommand(s.acks, s.epoch, command, text, !s.disposed && s.ready);
  if (gate.kind === 'answer') {
    fx(d, { kind: 'reply', reply: event.reply, ack: gate.ack });
    return;
  }
  const answer = (outcome: AckOutcome, code: string | null = null) => reply(d, command, text, event.reply, outcome, code);
  const sessionId = command.session_id;
  if (command.action === 'retry' && sessionId !== null && retryJoins(s, sessionId, event.running)) {
    // A second "Transcribe" while the first is still on its way joins it: one job per click burst.
    answer('duplicate');
    return;
  }
  const route = routeCommand(command, {
    current: s.line.snapshot.session_id,
    retryAllowed: SETTLED_STATES.includes(s.line.snapshot.state) && s.submitting.size === 0 && s.processing.size === 0 && s.finishing === null,
    queuedStart: sessionId !== null && s.held.has(sessionId),
  });
  switch (route.kind) {
    case 'snapshot':
      fx(d, { kind: 'emit', message: present(d.state) });
      answer('accepted');
      return;
    case 'start':
      accept(d, command, text, event.reply, world);
      return;
    case 'reject':
      answer('rejected', route.code);
      return;
    case 'retry': {
      const session = sessionId as string;
      if (event.completed) {
        answer('duplicate');
        return;
      }
      moveSettings(d, { kind: 'forget', sessionId: session });
      const generation = d.state.generation + 1;
      set(d, {
        settings: structuredClone(world.settings),
        live: null,
        canceled: false,
        discarding: false,
        submitting: added(d.state.submitting, session),
        generation,
      });
      fx(d, { kind: 'read_record', purpose: 'retry', sessionId: session, generation, key: command.command_id });
      answer('accepted');
      return;
    }
    case 'stop_queued_start':
      moveHeld(d, { kind: 'stop', sessionId: sessionId as string });
      answer('accepted');
      return;
    case 'stop':
      stopSession(d, route.cancel, sessionId as string, world.capture);
      answer('accepted');
      return;
  }
}

function stopSession(d: Draft, cancel: boolean, sessionId: string, capture: CaptureSnapshot): void {
  const submitting = d.state.submitting.has(sessionId);
  if (planStop(d.state.line.snapshot.state, cancel, submitting) === null) return;
  if (!cancel && d.state.line.snapshot.state === 'requesting' && d.state.line.opened && capture.state === 'recording') publish(d, 'capturing');
  const plan = planStop(d.state.line.snapshot.state, cancel, submitting);
  if (plan === null) return;
  if (plan.cancel) {
    set(d, { canceled: true });
    moveSettings(d, { kind: 'forget', sessionId });
    if (plan.discard) set(d, { discarding: true });
  }
  switch (plan.then) {
    case 'abandon':
      set(d, { generation: d.state.generation + 1 });
      moveLine(d, { kind: 'abandon' });
      fx(d, { kind: 'stop_capture', transcribe: false, then: null });
      fx(d, { kind: 'stop_preview' });
      publish(d, 'canceled');
      if (d.state.discarding) queueDiscard(d, sessionId);
      break;
    case 'finish':
      startFinish(d);
      break;
    case 'cancel_job':
      set(d, {
        submitting: removed(d.state.submitting, sessionId),
        processing: removed(d.state.processing, sessionId),
        generation: d.state.generation + 1,
      });
      publish(d, 'canceled', {}, true);
      fx(d, { kind: 'cancel_job', sessionId });
      queueDiscard(d, sessionId);
      break;
    case 'none':
      break;
  }
}

// ---- start ----

function accept(d: Draft, command: SessionCommand, text: string, to: Reply, world: World): void {
  const sessionId = command.session_id as string;
  const [arrived] = moveHeld(d, { kind: 'start', sessionId, finishing: d.state.finishing !== null });
  if (arrived?.kind === 'duplicate') {
    reply(d, command, text, to, 'duplicate');
    return;
  }
  if (arrived?.kind === 'hold') {
    set(d, { waiters: [...d.state.waiters, { kind: 'held', command, text, reply: to }] });
    return;
  }
  proceed(d, command, text, to, world);
}

// A held start whose capture finished.
function resumeHeld(d: Draft, command: SessionCommand, text: string, to: Reply, world: World): void {
  const [finished] = moveHeld(d, { kind: 'finished', sessionId: command.session_id as string });
  if (finished?.kind === 'refuse') {
    reply(d, command, text, to, 'rejected', finished.code);
    return;
  }
  if (d.state.disposed) {
    reply(d, command, text, to, 'rejected', 'owner_unavailable');
    return;
  }
  proceed(d, command, text, to, world);
}

function proceed(d: Draft, command: SessionCommand, text: string, to: Reply, world: World): void {
  const sessionId = command.session_id as string;
  if (BUSY_STATES.includes(d.state.line.snapshot.state) || world.capture.state !== 'idle' || d.state.finishing !== null) {
    reply(d, command, text, to, 'rejected', 'busy');
    return;
  }
  detachPrevious(d);
  const settings = structuredClone(world.settings);
  set(d, { settings });
  if (settings.loading) moveSettings(d, { kind: 'wait', sessionId, commandId: command.command_id });
  const generation = d.state.generation + 1;
  set(d, { generation, canceled: false, discarding: false, autoKey: command.command_id, live: sessionId });
  setDelivery(d, null);
  set(d, { preview: '' });
  fx(d, { kind: 'notify', what: 'preview' });
  moveLine(d, { kind: 'start', sessionId });
  fx(d, { kind: 'read_record', purpose: 'begin', sessionId, generation, key: null });
  reply(d, command, text, to, 'accepted');
}

function detachPrevious(d: Draft): void {
  const s = d.state;
  const previous = s.line.snapshot.session_id;
  if (previous === null || s.canceled) return;
  const needed =
    s.submitting.has(previous) || s.processing.has(previous) || s.line.snapshot.state === 'queued' || s.line.snapshot.state === 'transcribing';
  if (!needed) return;
  set(d, { detached: detach(s.detached, previous, previous === s.live) });
  fx(d, { kind: 'notify', what: 'waiting' });
}

function settleDetached(d: Draft, sessionId: string): void {
  if (!d.state.detached.has(sessionId)) return;
  const rest = new Map(d.state.detached);
  rest.delete(sessionId);
  set(d, { detached: rest });
  fx(d, { kind: 'notify', what: 'waiting' });
}

// The start's first waits: is the id free (no saved recording, a fresh receipt), then open the capture.
function onBeginRecord(d: Draft, sessionId: string, generation: number, result: Outcome<NativeRecording | null>): void {
  if (!result.ok) {
    if (current(d, sessionId, generation)) fail(d, 'storage_failed');
    return;
  }
  const existing = result.value;
  if (existing === null) {
    fx(d, { kind: 'reserve', sessionId, generation });
    return;
  }
  if (current(d, sessionId, generation)) fail(d, 'session_exists', { audio_saved: existing.byte_length > 0 });
}

function onReserved(d: Draft, sessionId: string, generation: number, result: Outcome<boolean>): void {
  if (!current(d, sessionId, generation)) return;
  if (!result.ok) {
    fail(d, 'storage_failed');
    return;
  }
  if (!result.value) {
    fail(d, 'session_exists', { audio_saved: false });
    return;
  }
  fx(d, { kind: 'start_capture', sessionId, generation, language: d.state.settings?.language ?? 'en' });
}

function onCaptureStarted(d: Draft, event: Extract<OwnerEvent, { kind: 'capture_started' }>): void {
  if (!current(d, event.sessionId, event.generation)) return;
  if (!event.ok) fail(d, 'storage_failed');
  else if (event.capture.state === 'idle' && d.state.line.snapshot.state === 'requesting') fail(d, 'capture_failed');
}

// ---- finishing a capture ----

function startFinish(d: Draft): void {
  if (d.state.finishing !== null) return;
  const sessionId = d.state.line.snapshot.session_id;
  if (sessionId === null) return;
  const generation = d.state.generation;
  if (d.state.line.snapshot.state === 'capturing') publish(d, 'saving');
  set(d, { finishing: { sessionId, generation, captureError: null, audioSaved: false } });
  fx(d, { kind: 'stop_capture', transcribe: !d.state.canceled, then: { kind: 'drained' } });
  fx(d, { kind: 'stop_preview' });
}

function endFinish(d: Draft): void {
  set(d, { finishing: null });
  if (d.state.waiters.length > 0) fx(d, { kind: 'finished' });
}

function onDrained(d: Draft, ok: boolean, error: string | null): void {
  const finishing = d.state.finishing;
  if (finishing === null) return;
  if (!ok) {
    if (current(d, finishing.sessionId, finishing.generation)) fail(d, 'storage_failed');
    endFinish(d);
    return;
  }
  set(d, { finishing: { ...finishing, captureError: error } });
  fx(d, { kind: 'read_record', purpose: 'finish', sessionId: finishing.sessionId, generation: finishing.generation, key: null });
}

function onFinishRecord(d: Draft, result: Outcome<NativeRecording | null>): void {
  const finishing = d.state.finishing;
  if (finishing === null) return;
  const { sessionId, generation } = finishing;
  if (!result.ok) {
    if (current(d, sessionId, generation)) fail(d, 'storage_failed');
    endFinish(d);
    return;
  }
  let record = result.value;
  if (record?.capture_state === 'capturing') record = { ...record, capture_state: 'interrupted' };
  if (!current(d, sessionId, generation)) {
    endFinish(d);
    return;
  }
  const outcome = judgeCapture(finishing.captureError, record?.byte_length ?? null, d.state.canceled);
  if (outcome.kind === 'failed') {
    fail(d, 'capture_or_storage_failed', { audio_saved: outcome.audioSaved });
  } else if (outcome.kind === 'canceled') {
    moveSettings(d, { kind: 'forget', sessionId });
    if (d.state.discarding && !d.state.discards.undoable.has(sessionId)) {
      set(d, { finishing: { ...finishing, audioSaved: outcome.audioSaved } });
      fx(d, { kind: 'discard', purpose: 'finish', sessionId });
      return;
    }
    endCanceled(d, sessionId, generation, outcome.audioSaved, false);
    return;
  } else if (outcome.kind === 'missing' || record === null) {
    fail(d, 'audio_missing', { audio_saved: false });
  } else {
    publish(d, 'saved', { audio_saved: true });
    const held = moveSettings(d, { kind: 'saved', sessionId, recording: record }).some((e) => e.kind === 'held');
    if (held) set(d, { submitting: added(d.state.submitting, sessionId) });
    else if (d.state.settings?.options != null && d.state.autoKey !== null) submit(d, record, d.state.settings.options, d.state.autoKey, null);
  }
  endFinish(d);
}

function endCanceled(d: Draft, sessionId: string, generation: number, audioSaved: boolean, deleted: boolean): void {
  if (d.state.discarding && !deleted) queueDiscard(d, sessionId);
  if (current(d, sessionId, generation)) publish(d, 'canceled', { audio_saved: audioSaved && !deleted });
  endFinish(d);
}

// The waits on the finished capture go on: the drains first (each ends with the preview stopped),
// then the held starts in the order they came, the first of which may start the next session.
function onResume(d: Draft, world: World): void {
  const waiters = d.state.waiters;
  set(d, { waiters: [] });
  for (const waiter of waiters) {
    if (waiter.kind !== 'drain') continue;
    fx(d, { kind: 'stop_preview' });
    fx(d, { kind: 'resolve', reply: waiter.reply });
  }
  for (const waiter of waiters) {
    if (waiter.kind === 'held') resumeHeld(d, waiter.command, waiter.text, waiter.reply, world);
  }
}

// ---- settings ----

function onSettings(d: Draft, settings: SessionSettings): void {
  if (d.state.disposed) return;
  const effects = moveSettings(d, {
    kind: 'loaded',
    settings,
    current: d.state.line.snapshot.session_id,
    canceled: d.state.canceled,
    capturing: d.state.line.snapshot.state === 'capturing',
  });
  for (const effect of effects) {
    switch (effect.kind) {
      case 'adopt':
        set(d, { settings: structuredClone(effect.settings) });
        if (effect.preview) fx(d, { kind: 'start_preview', sessionId: effect.sessionId, options: effect.settings.options });
        break;
      case 'submit':
        submit(d, effect.recording, effect.options, effect.key, null);
        break;
      case 'unsent':
        set(d, { submitting: removed(d.state.submitting, effect.sessionId) });
        settleDetached(d, effect.sessionId);
        if (effect.sessionId === d.state.line.snapshot.session_id && d.state.line.snapshot.state === 'saved') publish(d, 'saved');
        break;
      case 'held':
        break;
    }
  }
}

// ---- jobs ----

// `retry`: the generation of the retry this submit belongs to.
function submit(d: Draft, recording: NativeRecording, options: TranscriptionOptions | null, key: string, retry: number | null): void {
  set(d, { submitting: added(d.state.submitting, recording.id) });
  fx(d, { kind: 'submit', recording, options, key, retry });
}

function onSubmitted(d: Draft, sessionId: string, retry: number | null, ok: boolean): void {
  set(d, { submitting: removed(d.state.submitting, sessionId) });
  // A run that made no job leaves a saved session; show it as saved again.
  const line = d.state.line.snapshot;
  if (sessionId === line.session_id && line.state === 'saved' && present(d.state).state === 'saved') publish(d, 'saved');
  if (retry !== null && !ok && !d.state.disposed && d.state.generation === retry) {
    fail(d, 'storage_failed', { session_id: sessionId, job_id: null, audio_saved: false });
  }
}

function onRetryRecord(d: Draft, sessionId: string, generation: number, key: string, result: Outcome<NativeRecording | null>): void {
  const stillCurrent = !d.state.disposed && d.state.generation === generation;
  const done = () => set(d, { submitting: removed(d.state.submitting, sessionId) });
  if (!result.ok) {
    if (stillCurrent) fail(d, 'storage_failed', { session_id: sessionId, job_id: null, audio_saved: false });
    done();
    return;
  }
  if (!stillCurrent) {
    done();
    return;
  }
  const record = result.value;
  if (record === null || record.byte_length === 0) {
    fail(d, 'audio_missing', { session_id: sessionId, job_id: null, audio_saved: false });
    done();
    return;
  }
  publish(d, 'saved', { session_id: sessionId, job_id: null, audio_saved: true }, true);
  submit(d, record, d.state.settings?.options ?? null, key, generation);
}

function onJob(d: Draft, event: Extract<OwnerEvent, { kind: 'job' }>): void {
  const s = d.state;
  if (s.disposed) return;
  const { sessionId, job, error } = event;
  if (sessionId !== s.line.snapshot.session_id) {
    const entry = s.detached.get(sessionId);
    if (entry === undefined) return;
    const decision = decideDetachedJob(
      entry,
      { processing: s.processing.has(sessionId), delivered: job !== null && s.delivered.has(job.id), ready: s.ready, active: error !== undefined && event.active },
      job,
      error,
    );
    if (decision === 'settle') settleDetached(d, sessionId);
    else if (decision === 'deliver' && job !== null) deliver(d, sessionId, job);
    return;
  }
  const decision = decideJob(
    {
      snapshot: s.line.snapshot,
      canceled: s.canceled,
      processing: s.processing.has(sessionId),
      delivered: job !== null && s.delivered.has(job.id),
      ready: s.ready,
      live: sessionId === s.live,
    },
    job,
    error,
  );
  if (decision.publish !== null) moveLine(d, decision.publish);
  if (decision.deliver && job !== null) deliver(d, sessionId, job);
}

function deliver(d: Draft, sessionId: string, job: Job): void {
  set(d, { delivered: added(d.state.delivered, job.id), processing: added(d.state.processing, sessionId) });
  const generation = d.state.generation;
  setDelivery(d, { copied: false, pasted: false, message: PROCESSING_MESSAGE });
  fx(d, { kind: 'deliver', sessionId, generation, job });
}

function onDelivered(d: Draft, event: Extract<OwnerEvent, { kind: 'delivered' }>): void {
  if (current(d, event.sessionId, event.generation)) {
    if (!d.state.canceled) publish(d, 'success', { job_id: event.jobId, audio_saved: true }, true);
    setDelivery(d, event.outcome);
  }
  set(d, { processing: removed(d.state.processing, event.sessionId) });
  settleDetached(d, event.sessionId);
}

// ---- discards ----

function queueDiscard(d: Draft, sessionId: string): void {
  moveDiscards(d, { kind: 'queue', sessionId });
  armDiscards(d);
}

function armDiscards(d: Draft): void {
  if (d.state.timerArmed) {
    fx(d, { kind: 'clear_timer' });
    set(d, { timerArmed: false });
  }
  if (d.state.disposed || d.state.discardRun !== null) return;
  const wait = discardWait(d.state.discards, d.now);
  if (wait === null) return;
  fx(d, { kind: 'arm_timer', ms: wait });
  set(d, { timerArmed: true });
}

function onTimer(d: Draft): void {
  set(d, { timerArmed: false });
  if (d.state.discardRun !== null || d.state.disposed) return;
  set(d, { discardRun: { now: d.now, queue: [...d.state.discards.left.keys()] } });
  nextDiscard(d);
}

// The next due recording of the run, or the run's end.
function nextDiscard(d: Draft): void {
  const run = d.state.discardRun;
  if (run === null) return;
  const queue = [...run.queue];
  for (let id = queue.shift(); id !== undefined; id = queue.shift()) {
    if (!dueDiscards(d.state.discards, run.now).includes(id)) continue;
    set(d, { discardRun: { ...run, queue } });
    fx(d, { kind: 'discard', purpose: 'schedule', sessionId: id });
    return;
  }
  set(d, { discardRun: null });
  armDiscards(d);
}

function onDiscarded(d: Draft, event: Extract<OwnerEvent, { kind: 'discarded' }>): void {
  if (event.purpose === 'finish') {
    const finishing = d.state.finishing;
    if (finishing === null || finishing.sessionId !== event.sessionId) return;
    endCanceled(d, finishing.sessionId, finishing.generation, finishing.audioSaved, event.deleted);
    return;
  }
  if (d.state.discardRun === null) return;
  if (d.state.disposed) {
    set(d, { discardRun: null });
    armDiscards(d);
    return;
  }
  const gone = moveDiscards(d, { kind: event.deleted ? 'deleted' : 'failed', sessionId: event.sessionId }).some((e) => e.kind === 'gone');
  const line = d.state.line.snapshot;
  if (gone && event.sessionId === line.session_id && line.state === 'canceled' && line.audio_saved) publish(d, 'canceled', { audio_saved: false }, true);
  nextDiscard(d);
}

// ---- draining and disposal ----

function onDrain(d: Draft, to: Reply, capture: CaptureSnapshot): void {
  const sessionId = d.state.line.snapshot.session_id;
  if (d.state.line.snapshot.state === 'requesting' && d.state.line.opened && capture.state === 'recording') publish(d, 'capturing');
  const state = d.state.line.snapshot.state;
  if (state === 'requesting' && sessionId !== null) {
    set(d, { canceled: true });
    moveSettings(d, { kind: 'forget', sessionId });
    set(d, { generation: d.state.generation + 1 });
    moveLine(d, { kind: 'abandon' });
    fx(d, { kind: 'stop_capture', transcribe: false, then: { kind: 'drain_stopped', reply: to } });
    return;
  }
  if (state === 'capturing' || state === 'saving') {
    set(d, { canceled: true });
    startFinish(d);
    if (d.state.finishing !== null) {
      set(d, { waiters: [...d.state.waiters, { kind: 'drain', reply: to }] });
      return;
    }
  }
  fx(d, { kind: 'stop_preview' });
  fx(d, { kind: 'resolve', reply: to });
}

function onDrainStopped(d: Draft, to: Reply, ok: boolean, error: unknown): void {
  if (!ok) {
    fx(d, { kind: 'reject', reply: to, error });
    return;
  }
  publish(d, 'canceled');
  fx(d, { kind: 'stop_preview' });
  fx(d, { kind: 'resolve', reply: to });
}

function onDispose(d: Draft): void {
  set(d, { disposed: true, generation: d.state.generation + 1 });
  if (d.state.timerArmed) fx(d, { kind: 'clear_timer' });
  set(d, { timerArmed: false });
  moveDiscards(d, { kind: 'clear' });
  moveSettings(d, { kind: 'clear' });
  set(d, { detached: new Map() });
  fx(d, { kind: 'unbind' });
}

// ---- the transition ----

export function stepOwner(state: OwnerState, event: OwnerEvent, now: number): Step<OwnerState, OwnerEffect> {
  const d: Draft = { state, effects: [], now };
  switch (event.kind) {
    case 'restored': {
      const line = d.state.line;
      set(d, { line: { ...line, snapshot: { ...line.snapshot, state: 'saved', session_id: event.sessionId, audio_saved: true } } });
      // Not ready yet, so a succeeded job shows as success and is not pasted again.
      if (event.job !== undefined) onJob(d, { kind: 'job', sessionId: event.sessionId, job: event.job, active: false });
      break;
    }
    case 'opened':
      set(d, { ready: true });
      break;
    case 'command':
      onCommand(d, event);
      break;
    case 'resume':
      onResume(d, event.world);
      break;
    case 'capture':
      if (!d.state.disposed) moveLine(d, { kind: 'capture', capture: event.capture });
      break;
    case 'level':
      moveLine(d, { kind: 'level', rms: event.rms, peak: event.peak });
      break;
    case 'preview':
      set(d, { preview: event.text });
      fx(d, { kind: 'notify', what: 'preview' });
      break;
    case 'settings':
      onSettings(d, event.settings);
      break;
    case 'job':
      onJob(d, event);
      break;
    case 'drain':
      onDrain(d, event.reply, event.capture);
      break;
    case 'dispose':
      onDispose(d);
      break;
    case 'undoable':
      moveDiscards(d, { kind: 'undoable', sessionId: event.sessionId, delayMs: event.delayMs });
      break;
    case 'not_undoable':
      moveDiscards(d, { kind: 'not_undoable', sessionId: event.sessionId });
      break;
    case 'keep': {
      // An undo that comes while the canceled capture is still being saved withdraws the deletion
      // its end would make: the user pressed Undo while it was offered.
      const saving = d.state.discarding && d.state.discards.undoable.has(event.sessionId) && d.state.line.snapshot.session_id === event.sessionId;
      const kept = moveDiscards(d, { kind: 'keep', sessionId: event.sessionId }).some((e) => e.kind === 'kept');
      if (!kept && !saving) break;
      // Nothing later in this session may queue the deletion again.
      if (d.state.line.snapshot.session_id === event.sessionId) set(d, { discarding: false });
      fx(d, { kind: 'kept', sessionId: event.sessionId });
      if (kept) armDiscards(d);
      break;
    }
    case 'record':
      if (event.purpose === 'begin') onBeginRecord(d, event.sessionId, event.generation, event.result);
      else if (event.purpose === 'finish') onFinishRecord(d, event.result);
      else onRetryRecord(d, event.sessionId, event.generation, event.key ?? '', event.result);
      break;
    case 'reserved':
      onReserved(d, event.sessionId, event.generation, event.result);
      break;
    case 'capture_started':
      onCaptureStarted(d, event);
      break;
    case 'drained':
      onDrained(d, event.ok, event.error);
      break;
    case 'drain_stopped':
      onDrainStopped(d, event.reply, event.ok, event.error);
      break;
    case 'submitted':
      onSubmitted(d, event.sessionId, event.retry, event.ok);
      break;
    case 'delivered':
      onDelivered(d, event);
      break;
    case 'discarded':
      onDiscarded(d, event);
      break;
    case 'timer':
      onTimer(d);
      break;
  }
  return { state: d.state, effects: d.effects };
}
