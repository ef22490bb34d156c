import { describe, expect, it } from 'vitest';
import type { CaptureSnapshot } from '../capture/native-capture-client';
import type { NativeRecording } from '../capture/status';
import type { Job } from '../jobs/job';
import type { SessionSettings } from './machine';
import type { CommandAction } from './message';
import {
  deliveryWanted,
  initialOwner,
  ownerSettled,
  present,
  stepOwner,
  type OwnerEffect,
  type OwnerEvent,
  type OwnerState,
  type World,
} from './owner-machine';

const EPOCH = '00000000-0000-4000-8000-0000000000ee';
const S1 = '00000001-0000-4000-8000-000000000000';
const S2 = '00000002-0000-4000-8000-000000000000';
const START = '0000000a-0000-4000-8000-000000000000';
const RETRY = '0000000b-0000-4000-8000-000000000000';
const J1 = '0000000c-0000-4000-8000-000000000000';
const OPTIONS = { provider: 'cloud' } as never;
const SETTINGS: SessionSettings = { language: 'en', options: OPTIONS, loading: false };

const capture = (state: CaptureSnapshot['state'], fields: Partial<CaptureSnapshot> = {}): CaptureSnapshot => ({
  state,
  error: null,
  elapsed: 0,
  savedBytes: 0,
  listening: false,
  recordingId: S1,
  ...fields,
});
const world = (state: CaptureSnapshot['state'] = 'idle', settings = SETTINGS): World => ({ capture: capture(state), settings });
const recording = (id: string, bytes = 3200): NativeRecording => ({ id, byte_length: bytes, capture_state: 'complete' }) as NativeRecording;
const job = (state: Job['status']['state'], id = J1, session = S1): Job => ({
  id,
  request: { recording_id: session, idempotency_key: START, options: {} },
  created_at_ms: 1,
  updated_at_ms: 2,
  status: { state },
});

// One line per effect, as a reader of the trail wants it; notices to screens are left out.
function describeEffect(e: OwnerEffect): string | null {
  switch (e.kind) {
    case 'emit':
      return e.message.kind === 'snapshot' ? `${e.message.state}${e.message.error_code === null ? '' : ` ${e.message.error_code}`}` : 'level';
    case 'reply':
      return `ack ${e.ack.outcome}${e.ack.error_code === null ? '' : ` ${e.ack.error_code}`}`;
    case 'read_record':
      return `read ${e.purpose}`;
    case 'start_capture':
      return `start_capture ${e.language}`;
    case 'stop_capture':
      return `stop_capture ${e.transcribe ? 'transcribe' : 'keep'}`;
    case 'submit':
      return `submit key=${e.key}`;
    case 'discard':
      return `discard ${e.purpose}`;
    case 'arm_timer':
      return `timer ${e.ms}`;
    case 'notify':
      return null;
    default:
      return e.kind;
  }
}

// Feeds events to the machine as the runner would and keeps the trail of effects.
class Driver {
  state: OwnerState = initialOwner(EPOCH);
  now = 0;
  private next = 0x100;
  private trail: string[] = [];

  constructor(open = true) {
    if (open) this.send({ kind: 'opened' });
    this.take();
  }

  send(event: OwnerEvent): OwnerEffect[] {
    const step = stepOwner(this.state, event, this.now);
    this.state = step.state;
    for (const effect of step.effects) {
      const line = describeEffect(effect);
      if (line !== null) this.trail.push(line);
    }
    return step.effects;
  }

  command(action: CommandAction, sessionId: string | null, at: World = world(), id = `0000${(this.next++).toString(16)}-0000-4000-8000-000000000000`): OwnerEffect[] {
    const command = { version: 1 as const, kind: 'command' as const, epoch: EPOCH, command_id: id, action, session_id: sessionId };
    return this.send({ kind: 'command', command, text: JSON.stringify(command), reply: 1, world: at, completed: false, running: false });
  }

  take(): string[] {
    const trail = this.trail;
    this.trail = [];
    return trail;
  }

  get generation(): number {
    return this.state.generation;
  }
}

// A dictation started and listening: the capture opened under a fresh receipt.
function capturing(d = new Driver()): Driver {
  d.command('start', S1, world(), START);
  const generation = d.generation;
  d.send({ kind: 'record', purpose: 'begin', sessionId: S1, generation, key: null, result: { ok: true, value: null } });
  d.send({ kind: 'reserved', sessionId: S1, generation, result: { ok: true, value: true } });
  d.send({ kind: 'capture_started', sessionId: S1, generation, ok: true, capture: capture('recording') });
  d.send({ kind: 'capture', capture: capture('recording', { listening: true }) });
  d.take();
  return d;
}

// The dictation stopped, saved, and its job being made.
function submitting(d = capturing()): Driver {
  d.command('stop', S1);
  d.send({ kind: 'drained', ok: true, error: null });
  d.send({ kind: 'record', purpose: 'finish', sessionId: S1, generation: d.generation, key: null, result: { ok: true, value: recording(S1) } });
  d.take();
  return d;
}

describe('the owner machine', () => {
  it('takes a dictation from the start command to the delivered text, one wait at a time', () => {
    const d = new Driver();
    const g = () => d.generation;
    const steps: [string, () => unknown, string[]][] = [
      ['start', () => d.command('start', S1, world(), START), ['requesting', 'read begin', 'ack accepted']],
      ['no saved recording', () => d.send({ kind: 'record', purpose: 'begin', sessionId: S1, generation: g(), key: null, result: { ok: true, value: null } }), ['reserve']],
      ['the receipt is new', () => d.send({ kind: 'reserved', sessionId: S1, generation: g(), result: { ok: true, value: true } }), ['start_capture en']],
      ['the capture opened', () => d.send({ kind: 'capture_started', sessionId: S1, generation: g(), ok: true, capture: capture('recording') }), []],
      ['it listens', () => d.send({ kind: 'capture', capture: capture('recording', { listening: true }) }), ['capturing', 'start_preview']],
      ['a level', () => d.send({ kind: 'level', rms: 0.2, peak: 0.5 }), ['level']],
      ['stop', () => d.command('stop', S1), ['saving', 'stop_capture transcribe', 'stop_preview', 'ack accepted']],
      ['drained', () => d.send({ kind: 'drained', ok: true, error: null }), ['read finish']],
      // `saved` reads `saving` while its job is being made.
      ['its record', () => d.send({ kind: 'record', purpose: 'finish', sessionId: S1, generation: g(), key: null, result: { ok: true, value: recording(S1) } }), ['saving', `submit key=${START}`]],
      ['the job is made', () => d.send({ kind: 'submitted', sessionId: S1, retry: null, ok: true }), []],
      ['queued', () => d.send({ kind: 'job', sessionId: S1, job: job('queued'), active: true }), ['queued']],
      ['succeeded', () => d.send({ kind: 'job', sessionId: S1, job: job('succeeded'), active: false }), ['transcribing', 'deliver']],
      ['the same report again', () => d.send({ kind: 'job', sessionId: S1, job: job('succeeded'), active: false }), []],
      ['delivered', () => d.send({ kind: 'delivered', sessionId: S1, generation: g(), jobId: J1, outcome: { copied: false, pasted: true, message: 'Inserted' } }), ['success']],
    ];
    for (const [name, run, trail] of steps) {
      run();
      expect(d.take(), name).toEqual(trail);
    }
    expect(d.state.delivery).toEqual({ copied: false, pasted: true, message: 'Inserted' });
    expect(ownerSettled(d.state)).toBe(true);
  });

  it.each([
    ['a saved recording under the id', { ok: true, value: recording(S1) }, null, ['error session_exists']],
    ['a receipt from an earlier page', { ok: true, value: null }, { ok: true, value: false }, ['reserve', 'error session_exists']],
    ['an unreadable store', { ok: false }, null, ['error storage_failed']],
    ['receipts that cannot be written', { ok: true, value: null }, { ok: false }, ['reserve', 'error storage_failed']],
  ] as const)('refuses a start because of %s', (_name, record, reserved, trail) => {
    const d = new Driver();
    d.command('start', S1);
    d.take();
    const generation = d.generation;
    d.send({ kind: 'record', purpose: 'begin', sessionId: S1, generation, key: null, result: record });
    if (reserved !== null) d.send({ kind: 'reserved', sessionId: S1, generation, result: reserved });
    expect(d.take()).toEqual(trail);
  });

  it('reports a capture that did not open, and ignores a late answer for an older start', () => {
    const d = new Driver();
    d.command('start', S1);
    const first = d.generation;
    d.send({ kind: 'capture_started', sessionId: S1, generation: first, ok: true, capture: capture('idle') });
    expect(d.take()).toEqual(['requesting', 'read begin', 'ack accepted', 'error capture_failed']);
    d.command('start', S2);
    d.take();
    d.send({ kind: 'record', purpose: 'begin', sessionId: S1, generation: first, key: null, result: { ok: false } });
    d.send({ kind: 'capture_started', sessionId: S1, generation: first, ok: false, capture: capture('idle') });
    expect(d.take()).toEqual([]);
    expect(present(d.state)).toMatchObject({ state: 'requesting', session_id: S2 });
  });
});

describe('stopping while the capture drains', () => {
  it('a quit waits for the finishing capture, which ends canceled; a start held meanwhile goes on after it', () => {
    const d = capturing();
    const steps: [string, () => unknown, string[]][] = [
      ['stop', () => d.command('stop', S1), ['saving', 'stop_capture transcribe', 'stop_preview', 'ack accepted']],
      ['quit', () => d.send({ kind: 'drain', reply: 7, capture: capture('stopping') }), []],
      ['stop again', () => d.command('stop', S1), ['ack accepted']],
      ['a start', () => d.command('start', S2, world('stopping')), []],
      ['drained', () => d.send({ kind: 'drained', ok: true, error: null }), ['read finish']],
      ['its record', () => d.send({ kind: 'record', purpose: 'finish', sessionId: S1, generation: d.generation, key: null, result: { ok: true, value: recording(S1) } }), ['canceled', 'finished']],
      ['resume', () => d.send({ kind: 'resume', world: world() }), ['stop_preview', 'resolve', 'requesting', 'read begin', 'ack accepted']],
    ];
    for (const [name, run, trail] of steps) {
      run();
      expect(d.take(), name).toEqual(trail);
    }
    expect(d.state.submitting.size).toBe(0);
  });

  it('a start held behind the finish is refused when a stop for it came meanwhile', () => {
    const d = capturing();
    d.command('stop', S1);
    d.command('start', S2, world('stopping'));
    d.command('cancel', S2);
    d.take();
    d.send({ kind: 'drained', ok: false, error: null });
    expect(d.take()).toEqual(['error storage_failed', 'finished']);
    d.send({ kind: 'resume', world: world() });
    expect(d.take()).toEqual(['ack rejected canceled']);
  });

  it.each([
    ['a capture that never opened is stopped without transcription', true, ['stop_capture keep'], ['canceled', 'stop_preview', 'resolve']],
    ['a failed stop of it rejects the drain', false, ['stop_capture keep'], ['reject']],
  ])('%s', (_name, ok, first, then) => {
    const d = new Driver();
    d.command('start', S1);
    d.take();
    d.send({ kind: 'drain', reply: 3, capture: capture('requesting') });
    expect(d.take()).toEqual(first);
    d.send({ kind: 'drain_stopped', reply: 3, ok });
    expect(d.take()).toEqual(then);
  });

  it('a drain with nothing capturing answers at once', () => {
    const d = new Driver();
    d.send({ kind: 'drain', reply: 3, capture: capture('idle') });
    expect(d.take()).toEqual(['stop_preview', 'resolve']);
  });
});

describe('submitting and retrying', () => {
  it('a failed submit of a live dictation leaves it saved, shown as still being processed', () => {
    const d = submitting();
    d.send({ kind: 'submitted', sessionId: S1, retry: null, ok: false });
    expect(d.take()).toEqual([]);
    expect(d.state.submitting.size).toBe(0);
    expect(present(d.state).state).toBe('saving');
  });

  it.each([
    // Saved reads saving while the job is being made, and saved again once a submit made none.
    ['a retry submits the saved audio under its own id', { ok: true, value: recording(S1) }, true, ['saving', `submit key=${RETRY}`], ['saved']],
    ['a failed retry submit ends in storage_failed', { ok: true, value: recording(S1) }, false, ['saving', `submit key=${RETRY}`], ['saved', 'error storage_failed']],
    ['a retry without audio ends in audio_missing', { ok: true, value: recording(S1, 0) }, null, ['error audio_missing'], []],
    ['a retry whose record cannot be read ends in storage_failed', { ok: false }, null, ['error storage_failed'], []],
  ] as const)('%s', (_name, record, submitted, afterRecord, afterSubmit) => {
    const d = submitting();
    d.send({ kind: 'submitted', sessionId: S1, retry: null, ok: true });
    d.send({ kind: 'job', sessionId: S1, job: job('failed'), active: false });
    expect(d.take()).toEqual(['error backend_or_storage_unavailable']);
    d.command('retry', S1, world(), RETRY);
    expect(d.take()).toEqual(['read retry', 'ack accepted']);
    d.send({ kind: 'record', purpose: 'retry', sessionId: S1, generation: d.generation, key: RETRY, result: record });
    expect(d.take()).toEqual(afterRecord);
    if (submitted !== null) {
      d.send({ kind: 'submitted', sessionId: S1, retry: d.generation, ok: submitted });
      expect(d.take()).toEqual(afterSubmit);
    }
    expect(d.state.submitting.size).toBe(0);
  });

  it('a retry joins a job still being made, and is answered duplicate when its id made a job', () => {
    const d = submitting();
    d.command('retry', S1);
    expect(d.take()).toEqual(['ack duplicate']);
    d.send({ kind: 'submitted', sessionId: S1, retry: null, ok: true });
    d.send({ kind: 'job', sessionId: S1, job: job('failed'), active: false });
    d.take();
    const command = { version: 1 as const, kind: 'command' as const, epoch: EPOCH, command_id: RETRY, action: 'retry' as const, session_id: S1 };
    d.send({ kind: 'command', command, text: JSON.stringify(command), reply: 2, world: world(), completed: true, running: false });
    expect(d.take()).toEqual(['ack duplicate']);
  });
});

describe('disposal', () => {
  it('during a pending submit: the late answers change nothing and commands are refused', () => {
    const d = submitting();
    d.send({ kind: 'drain', reply: 4, capture: capture('idle') });
    d.send({ kind: 'dispose' });
    expect(d.take()).toEqual(['stop_preview', 'resolve', 'unbind']);
    d.send({ kind: 'submitted', sessionId: S1, retry: null, ok: true });
    d.send({ kind: 'job', sessionId: S1, job: job('succeeded'), active: false });
    d.send({ kind: 'capture', capture: capture('recording') });
    d.send({ kind: 'settings', settings: SETTINGS });
    expect(d.take()).toEqual([]);
    d.command('start', S2);
    expect(d.take()).toEqual(['ack rejected owner_unavailable']);
    expect(ownerSettled(d.state)).toBe(false);
  });

  it('during a delivery: the text is no longer wanted and its outcome is not shown', () => {
    const d = submitting();
    d.send({ kind: 'submitted', sessionId: S1, retry: null, ok: true });
    d.send({ kind: 'job', sessionId: S1, job: job('succeeded'), active: false });
    const generation = d.generation;
    expect(deliveryWanted(d.state, S1, generation)).toBe(true);
    d.send({ kind: 'dispose' });
    expect(deliveryWanted(d.state, S1, generation)).toBe(false);
    d.take();
    d.send({ kind: 'delivered', sessionId: S1, generation, jobId: J1, outcome: { copied: false, pasted: true, message: 'Inserted' } });
    expect(d.take()).toEqual([]);
    expect(d.state.processing.size).toBe(0);
    expect(d.state.delivery?.message).toBe('Processing the captured mode…');
  });

  it('clears an armed discard timer, and a timer firing after it does nothing', () => {
    const d = new Driver();
    d.command('start', S1);
    d.command('cancel', S1);
    expect(d.take()).toContain('timer 2000');
    d.send({ kind: 'dispose' });
    expect(d.take()).toEqual(['clear_timer', 'unbind']);
    d.send({ kind: 'timer' });
    expect(d.take()).toEqual([]);
  });
});

describe('the discard timer', () => {
  it('retries a refused deletion every two seconds until it is deleted', () => {
    const d = new Driver();
    d.command('start', S1);
    d.take();
    d.command('cancel', S1);
    expect(d.take()).toEqual(['stop_capture keep', 'stop_preview', 'canceled', 'timer 2000', 'ack accepted']);
    const steps: [number, OwnerEvent, string[]][] = [
      [2000, { kind: 'timer' }, ['discard schedule']],
      [2010, { kind: 'discarded', purpose: 'schedule', sessionId: S1, deleted: false }, ['timer 2000']],
      [4010, { kind: 'timer' }, ['discard schedule']],
      [4020, { kind: 'discarded', purpose: 'schedule', sessionId: S1, deleted: true }, []],
    ];
    for (const [now, event, trail] of steps) {
      d.now = now;
      d.send(event);
      expect(d.take(), `${event.kind} at ${now}`).toEqual(trail);
    }
    expect(d.state.discards.left.size).toBe(0);
  });

  it.each([
    ['left alone, deletes the recording when its undo time is over', null, ['discard schedule'], ['canceled']],
    ['kept within the undo time, deletes nothing', 'keep', [], []],
  ])('a discard with undo %s', (_name, keep, fired, deleted) => {
    const d = capturing();
    d.send({ kind: 'undoable', sessionId: S1, delayMs: 5000 });
    d.command('cancel', S1);
    d.send({ kind: 'drained', ok: true, error: null });
    d.send({ kind: 'record', purpose: 'finish', sessionId: S1, generation: d.generation, key: null, result: { ok: true, value: recording(S1) } });
    expect(d.take()).toEqual(['saving', 'stop_capture keep', 'stop_preview', 'ack accepted', 'read finish', 'timer 5000', 'canceled']);
    expect(present(d.state).audio_saved).toBe(true);
    d.now = 4000;
    if (keep !== null) {
      const effects = d.send({ kind: 'keep', sessionId: S1 });
      expect(effects.some((e) => e.kind === 'kept')).toBe(true);
      expect(d.take()).toEqual(['kept', 'clear_timer']);
    }
    d.now = 5000;
    d.send({ kind: 'timer' });
    expect(d.take()).toEqual(fired);
    if (fired.length > 0) {
      d.send({ kind: 'discarded', purpose: 'schedule', sessionId: S1, deleted: true });
      expect(d.take()).toEqual(deleted);
      expect(present(d.state).audio_saved).toBe(false);
    }
  });

  it('a cancel while the capture finishes deletes the recording at once, and queues it when the deletion fails', () => {
    for (const [deleted, trail] of [
      [true, ['canceled']],
      [false, ['timer 2000', 'canceled']],
    ] as const) {
      const d = capturing();
      d.command('cancel', S1);
      d.send({ kind: 'drained', ok: true, error: null });
      d.send({ kind: 'record', purpose: 'finish', sessionId: S1, generation: d.generation, key: null, result: { ok: true, value: recording(S1) } });
      expect(d.take().slice(-1)).toEqual(['discard finish']);
      d.send({ kind: 'discarded', purpose: 'finish', sessionId: S1, deleted });
      expect(d.take()).toEqual(trail);
      expect(present(d.state).audio_saved).toBe(!deleted);
    }
  });
});
