import { describe, expect, it } from 'vitest';
import type { CaptureSnapshot } from '../capture/native-capture-client';
import type { Job } from '../jobs/job';
import type { NativeRecording } from '../capture/status';
import type { SessionCommand, SessionSnapshot } from './message';
import {
  ACK_LIMIT,
  decideDetachedJob,
  decideJob,
  detach,
  DETACHED_LIMIT,
  gateCommand,
  presentSnapshot,
  type Detached,
  judgeCapture,
  type CaptureOutcome,
  planStop,
  routeCommand,
  type RouteFacts,
  type StopPlan,
  makeAck,
  recordAck,
  type AckBook,
  type JobFacts,
  DISCARD_ATTEMPTS,
  discardWait,
  dueDiscards,
  initialLine,
  NO_DISCARDS,
  stepDiscards,
  stepLine,
  stepSettings,
  stepHeld,
  stepSlot,
  type OwnerSlot,
  type SlotEvent,
  NO_HELD_STARTS,
  type HeldEvent,
  NO_SETTINGS_WAITS,
  type SettingsEvent,
  type SettingsWaits,
  type DiscardEvent,
  type DiscardSchedule,
  type Line,
  type LineEvent,
} from './machine';

const EPOCH = '00000000-0000-4000-8000-0000000000ee';
const S1 = '00000001-0000-4000-8000-000000000000';

const capture = (state: CaptureSnapshot['state'], fields: Partial<CaptureSnapshot> = {}): LineEvent => ({
  kind: 'capture',
  capture: { state, error: null, elapsed: 0, savedBytes: 0, listening: false, recordingId: S1, ...fields },
});

// Runs events from a fresh line; the states published and the other effects, in order.
function run(events: LineEvent[], from: Line = initialLine(EPOCH)) {
  let line = from;
  const trail: string[] = [];
  for (const event of events) {
    const step = stepLine(line, event);
    line = step.state;
    for (const effect of step.effects) {
      if (effect.kind === 'published') trail.push(effect.snapshot.state);
      else if (effect.kind === 'start_preview') trail.push(`preview ${effect.sessionId === S1 ? 'S1' : effect.sessionId}`);
      else if (effect.kind === 'level') trail.push(`level ${effect.level.sequence} ${effect.level.rms}/${effect.level.peak}`);
      else trail.push(effect.kind);
    }
  }
  return { line, trail };
}

describe('the session line', () => {
  it.each([
    ['a capture that listens starts the preview', [capture('recording', { listening: true })], ['requesting', 'capturing', 'preview S1']],
    ['a capture that ended before it listened is saved', [capture('recording'), capture('idle')], ['requesting', 'capturing', 'saving', 'finish_capture']],
    ['a capture that never opened changes nothing when it ends', [capture('idle')], ['requesting']],
    [
      'the first saved bytes are published once',
      [capture('recording', { listening: true }), capture('recording', { listening: true, savedBytes: 10 }), capture('recording', { listening: true, savedBytes: 20 })],
      ['requesting', 'capturing', 'preview S1', 'capturing'],
    ],
    ['a capture that stops while capturing is saved', [capture('recording', { listening: true }), capture('stopping')], ['requesting', 'capturing', 'preview S1', 'saving', 'finish_capture']],
    [
      'levels only while capturing, numbered, with 0 ≤ rms ≤ peak ≤ 1',
      [{ kind: 'level', rms: 0.1, peak: 0.2 }, capture('recording', { listening: true }), { kind: 'level', rms: 0.5, peak: 0.3 }, { kind: 'level', rms: -1, peak: 1.5 }],
      ['requesting', 'capturing', 'preview S1', 'level 1 0.3/0.3', 'level 2 0/1'],
    ],
  ] as [string, LineEvent[], string[]][])('%s', (_name, events, trail) => {
    expect(run([{ kind: 'start', sessionId: S1 }, ...events]).trail).toEqual(trail);
  });

  it('publishes only what the table allows unless forced, and numbers every snapshot', () => {
    const { line, trail } = run([
      { kind: 'publish', state: 'success' },
      { kind: 'start', sessionId: S1 },
      { kind: 'publish', state: 'success' },
      { kind: 'publish', state: 'error', fields: { error_code: 'storage_failed' }, forced: true },
    ]);
    expect(trail).toEqual(['requesting', 'error']);
    expect(line.snapshot).toMatchObject({ revision: 2, state: 'error', error_code: 'storage_failed', session_id: S1 });
  });

  it('gives an error its default code and keeps progress only for queued and transcribing', () => {
    const started = run([{ kind: 'start', sessionId: S1 }]).line;
    const failed = stepLine(started, { kind: 'publish', state: 'error', forced: true }).state.snapshot;
    expect(failed.error_code).toBe('capture_failed');
    const queued = stepLine(started, { kind: 'publish', state: 'queued', fields: { job_id: S1, audio_saved: true, progress: 'retrying_1' }, forced: true }).state.snapshot;
    expect(queued.progress).toBe('retrying_1');
    const done = stepLine({ ...started, snapshot: queued }, { kind: 'publish', state: 'success', forced: true }).state.snapshot;
    expect(done).not.toHaveProperty('progress');
  });

  it('starts each session unopened and unmeasured, and an abandoned one unopened', () => {
    const { line } = run([{ kind: 'start', sessionId: S1 }, capture('recording', { listening: true }), { kind: 'level', rms: 0, peak: 0 }]);
    expect(line).toMatchObject({ opened: true, sequence: 1 });
    expect(stepLine(line, { kind: 'start', sessionId: S1 }).state).toMatchObject({ opened: false, sequence: 0 });
    expect(stepLine(line, { kind: 'abandon' })).toEqual({ state: { ...line, opened: false }, effects: [] });
  });
});

describe('the discard schedule', () => {
  function schedule(events: [DiscardEvent, number][]): { schedule: DiscardSchedule; effects: string[] } {
    let s = NO_DISCARDS;
    const effects: string[] = [];
    for (const [event, now] of events) {
      const step = stepDiscards(s, event, now);
      s = step.state;
      effects.push(...step.effects.map((e) => e.kind));
    }
    return { schedule: s, effects };
  }

  it('tries a plain discard at once and again every two seconds', () => {
    const { schedule: s } = schedule([[{ kind: 'queue', sessionId: S1 }, 0]]);
    expect(dueDiscards(s, 0)).toEqual([S1]);
    expect(discardWait(s, 0)).toBe(2000);
    expect(discardWait(NO_DISCARDS, 0)).toBeNull();
  });

  it('holds an undoable discard until its time, and an undo keeps it', () => {
    const held = schedule([
      [{ kind: 'undoable', sessionId: S1, delayMs: 5000 }, 0],
      [{ kind: 'queue', sessionId: S1 }, 1000],
    ]).schedule;
    expect(dueDiscards(held, 5999)).toEqual([]);
    expect(discardWait(held, 2000)).toBe(4000);
    expect(dueDiscards(held, 6000)).toEqual([S1]);
    const kept = stepDiscards(held, { kind: 'keep', sessionId: S1 }, 3000);
    expect(kept).toEqual({ state: NO_DISCARDS, effects: [{ kind: 'kept', sessionId: S1 }] });
    // Too late: a recording no longer held cannot be kept.
    expect(stepDiscards(NO_DISCARDS, { kind: 'keep', sessionId: S1 }, 0).effects).toEqual([]);
  });

  it('gives up after its attempts, and a deletion is reported once', () => {
    const failures: [DiscardEvent, number][] = Array.from({ length: DISCARD_ATTEMPTS - 1 }, () => [{ kind: 'failed', sessionId: S1 }, 0]);
    const tried = schedule([[{ kind: 'queue', sessionId: S1 }, 0], ...failures]).schedule;
    expect(tried.left.get(S1)).toBe(1);
    expect(stepDiscards(tried, { kind: 'failed', sessionId: S1 }, 0).state.left.size).toBe(0);
    expect(schedule([[{ kind: 'queue', sessionId: S1 }, 0], [{ kind: 'deleted', sessionId: S1 }, 0], [{ kind: 'deleted', sessionId: S1 }, 0]]).effects).toEqual(['gone']);
  });
});

describe('the command gate', () => {
  const command = (id: string, epoch = EPOCH, action: SessionCommand['action'] = 'stop'): SessionCommand => ({
    version: 1,
    kind: 'command',
    epoch,
    command_id: id,
    action,
    session_id: S1,
  });
  const C1 = '00000000-0000-4000-8000-0000000000c1';

  it.each([
    ['another epoch', new Map(), command(C1, S1), true, makeAck(EPOCH, C1, 'rejected', 'stale_epoch')],
    ['an owner not open', new Map(), command(C1), false, makeAck(EPOCH, C1, 'rejected', 'owner_unavailable')],
    ['a repeat of an accepted command', new Map([[C1, { text: JSON.stringify(command(C1)), ack: makeAck(EPOCH, C1, 'accepted') }]]), command(C1), true, makeAck(EPOCH, C1, 'duplicate')],
    [
      'a repeat of a rejected command, answered as before',
      new Map([[C1, { text: JSON.stringify(command(C1)), ack: makeAck(EPOCH, C1, 'rejected', 'busy') }]]),
      command(C1),
      false,
      makeAck(EPOCH, C1, 'rejected', 'busy'),
    ],
    ['another command under a used id', new Map([[C1, { text: JSON.stringify(command(C1)), ack: makeAck(EPOCH, C1, 'accepted') }]]), command(C1, EPOCH, 'cancel'), true, makeAck(EPOCH, C1, 'rejected', 'invalid_message')],
  ] as [string, AckBook, SessionCommand, boolean, unknown][])('answers %s at the gate', (_name, book, c, available, ack) => {
    expect(gateCommand(book, EPOCH, c, JSON.stringify(c), available)).toEqual({ kind: 'answer', ack });
  });

  it('lets a new command through and keeps only the newest answers', () => {
    expect(gateCommand(new Map(), EPOCH, command(S1), JSON.stringify(command(S1)), true)).toEqual({ kind: 'handle' });
    let book: AckBook = new Map();
    for (let i = 0; i <= ACK_LIMIT; i++) book = recordAck(book, `id-${i}`, '{}', makeAck(EPOCH, `id-${i}`, 'accepted'));
    expect(book.size).toBe(ACK_LIMIT);
    expect(book.has('id-0')).toBe(false);
    expect(book.has(`id-${ACK_LIMIT}`)).toBe(true);
  });
});

describe("a job's report on the current session", () => {
  const snapshot = (state: SessionSnapshot['state']): SessionSnapshot => ({
    version: 1,
    kind: 'snapshot',
    epoch: EPOCH,
    revision: 3,
    session_id: S1,
    job_id: null,
    state,
    audio_saved: true,
    error_code: null,
  });
  const facts = (fields: Partial<JobFacts> = {}): JobFacts => ({
    snapshot: snapshot('saved'),
    canceled: false,
    processing: false,
    delivered: false,
    ready: true,
    live: true,
    ...fields,
  });
  const job = (state: Job['status']['state'], status: Record<string, unknown> = {}): Job => ({
    id: 'j1',
    request: { recording_id: S1, idempotency_key: 'k', options: {} },
    created_at_ms: 1,
    updated_at_ms: 2,
    status: { state, ...status },
  });
  const publish = (state: string, fields: Record<string, unknown>) => ({ kind: 'publish', state, fields, forced: true });
  const ids = { job_id: 'j1', audio_saved: true };

  it.each([
    ['a queued job', facts(), job('queued'), undefined, publish('queued', { ...ids, progress: null }), false],
    ['a succeeded job of a live session is delivered', facts(), job('succeeded'), undefined, publish('transcribing', { ...ids, progress: 'processing_text' }), true],
    ['a succeeded job of a restored session is only shown', facts({ live: false }), job('succeeded'), undefined, publish('success', ids), false],
    ['a job found while opening is not pasted', facts({ ready: false }), job('succeeded'), undefined, publish('success', ids), false],
    ['a delivered job is not delivered again', facts({ delivered: true }), job('succeeded'), undefined, publish('success', ids), false],
    ['a report during its delivery changes nothing', facts({ delivered: true, processing: true }), job('succeeded'), undefined, null, false],
    ['a failure with a code the protocol knows', facts(), job('failed', { error: { code: 'provider_rate_limited' } }), undefined, publish('error', { ...ids, error_code: 'provider_rate_limited' }), false],
    ['a failure with a code the protocol cannot carry', facts(), job('failed', { error: { code: 'Rate Limited!' } }), undefined, publish('error', { ...ids, error_code: 'backend_or_storage_unavailable' }), false],
    ['a tracker error', facts(), null, 'backend_or_storage_unavailable', publish('error', { error_code: 'backend_or_storage_unavailable' }), false],
    ['nothing while canceled', facts({ canceled: true }), job('failed'), undefined, null, false],
    ['nothing while capturing', facts({ snapshot: snapshot('capturing') }), job('succeeded'), 'x', null, false],
  ] as [string, JobFacts, Job | null, string | undefined, unknown, boolean][])('%s', (_name, f, j, error, publishEvent, deliver) => {
    expect(decideJob(f, j, error)).toEqual({ publish: publishEvent, deliver });
  });
});

describe('routing a command past the gate', () => {
  const S2 = '00000002-0000-4000-8000-000000000000';
  const command = (action: SessionCommand['action'], session: string | null): SessionCommand => ({
    version: 1,
    kind: 'command',
    epoch: EPOCH,
    command_id: '00000000-0000-4000-8000-0000000000c2',
    action,
    session_id: session,
  });
  const settled: RouteFacts = { current: S1, retryAllowed: true, queuedStart: false };
  const busy: RouteFacts = { current: S1, retryAllowed: false, queuedStart: false };

  it.each([
    ['snapshot', command('snapshot', null), busy, { kind: 'snapshot' }],
    ['start', command('start', S2), busy, { kind: 'start' }],
    ['a stop without a session', command('stop', null), settled, { kind: 'reject', code: 'invalid_message' }],
    ['a retry when settled, of any session', command('retry', S2), settled, { kind: 'retry' }],
    ['a retry while busy', command('retry', S1), busy, { kind: 'reject', code: 'busy' }],
    ['a retry of another session while busy', command('retry', S2), busy, { kind: 'reject', code: 'stale_session' }],
    ['a cancel of a start that waits', command('cancel', S2), { ...busy, queuedStart: true }, { kind: 'stop_queued_start' }],
    ['a stop of another session', command('stop', S2), busy, { kind: 'reject', code: 'stale_session' }],
    ['a stop of the current session', command('stop', S1), busy, { kind: 'stop', cancel: false }],
    ['a cancel of the current session', command('cancel', S1), settled, { kind: 'stop', cancel: true }],
  ] as [string, SessionCommand, RouteFacts, unknown][])('%s', (_name, c, facts, route) => {
    expect(routeCommand(c, facts)).toEqual(route);
  });
});

describe('what a stop or cancel does', () => {
  it.each([
    ['stop while requesting', 'requesting', false, false, { cancel: true, discard: false, then: 'abandon' }],
    ['cancel while requesting', 'requesting', true, false, { cancel: true, discard: true, then: 'abandon' }],
    ['stop while capturing', 'capturing', false, false, { cancel: false, discard: false, then: 'finish' }],
    ['cancel while saving', 'saving', true, false, { cancel: true, discard: true, then: 'finish' }],
    ['cancel while queued', 'queued', true, false, { cancel: true, discard: true, then: 'cancel_job' }],
    ['cancel while the job is being made', 'saved', true, true, { cancel: true, discard: true, then: 'cancel_job' }],
    ['stop while transcribing still wants the text', 'transcribing', false, false, { cancel: false, discard: false, then: 'none' }],
    ['stop while the job is being made', 'saved', false, true, { cancel: false, discard: false, then: 'none' }],
    ['cancel after success', 'success', true, false, null],
    ['stop when already canceled', 'canceled', false, false, null],
  ] as [string, SessionSnapshot['state'], boolean, boolean, StopPlan | null][])('%s', (_name, state, cancel, submitting, plan) => {
    expect(planStop(state, cancel, submitting)).toEqual(plan);
  });
});

describe('what a finished capture left', () => {
  it.each([
    ['a capture error with audio', 'device lost', 3200, false, { kind: 'failed', audioSaved: true }],
    ['a capture error wins over a cancel', 'device lost', 0, true, { kind: 'failed', audioSaved: false }],
    ['a cancel with audio', null, 3200, true, { kind: 'canceled', audioSaved: true }],
    ['a cancel with no record', null, null, true, { kind: 'canceled', audioSaved: false }],
    ['an empty recording', null, 0, false, { kind: 'missing' }],
    ['no record at all', null, null, false, { kind: 'missing' }],
    ['saved audio', null, 1, false, { kind: 'saved' }],
  ] as [string, string | null, number | null, boolean, CaptureOutcome][])('%s', (_name, error, bytes, canceled, outcome) => {
    expect(judgeCapture(error, bytes, canceled)).toEqual(outcome);
  });
});

describe('the snapshot as handed out', () => {
  const saved: SessionSnapshot = {
    version: 1,
    kind: 'snapshot',
    epoch: EPOCH,
    revision: 4,
    session_id: S1,
    job_id: null,
    state: 'saved',
    audio_saved: true,
    error_code: null,
  };
  it.each([
    ['a saved dictation whose job is pending reads saving', saved, false, true, 'saving'],
    ['one with nothing pending stays saved', saved, false, false, 'saved'],
    ['a canceled session is never dressed up', saved, true, true, 'saved'],
    ['other states are handed out as they are', { ...saved, state: 'queued', job_id: S1 }, false, true, 'queued'],
  ] as [string, SessionSnapshot, boolean, boolean, string][])('%s', (_name, snapshot, canceled, pending, state) => {
    const presented = presentSnapshot(snapshot, canceled, pending);
    expect(presented).toEqual({ ...snapshot, state });
    expect(presented).not.toBe(snapshot);
  });
});

describe('dictations waiting for their text', () => {
  it('keeps the newest sixteen, a repeat moving to the end', () => {
    let list: Detached = new Map();
    for (let i = 0; i < DETACHED_LIMIT; i++) list = detach(list, `s${i}`, i % 2 === 0);
    list = detach(list, 's0', false);
    expect([...list.keys()].at(-1)).toBe('s0');
    expect(list.get('s0')).toEqual({ live: false });
    list = detach(list, 'new', true);
    expect(list.size).toBe(DETACHED_LIMIT);
    expect(list.has('s1')).toBe(false);
  });

  const job = (state: Job['status']['state']): Job => ({
    id: 'j1',
    request: { recording_id: S1, idempotency_key: 'k', options: {} },
    created_at_ms: 1,
    updated_at_ms: 2,
    status: { state },
  });
  const facts = { processing: false, delivered: false, ready: true, active: false };
  it.each([
    ['a running job: wait', { live: true }, facts, job('transcribing'), undefined, 'wait'],
    ['its text being delivered: wait', { live: true }, { ...facts, processing: true }, job('succeeded'), undefined, 'wait'],
    ['a live dictation whose job succeeded: deliver', { live: true }, facts, job('succeeded'), undefined, 'deliver'],
    ['a restored one: settle', { live: false }, facts, job('succeeded'), undefined, 'settle'],
    ['already delivered: settle', { live: true }, { ...facts, delivered: true }, job('succeeded'), undefined, 'settle'],
    ['a failed job: settle', { live: true }, facts, job('failed'), undefined, 'settle'],
    ['no job: settle', { live: true }, facts, null, undefined, 'settle'],
    ['an error while the job still runs: wait', { live: true }, { ...facts, active: true }, null, 'backend_or_storage_unavailable', 'wait'],
    ['an error with nothing running: settle', { live: true }, facts, null, 'backend_or_storage_unavailable', 'settle'],
  ] as [string, { live: boolean }, typeof facts, Job | null, string | undefined, string][])('%s', (_name, entry, f, j, error, decision) => {
    expect(decideDetachedJob(entry, f, j, error)).toBe(decision);
  });
});

describe('starts waiting for the settings', () => {
  const S2 = '00000002-0000-4000-8000-000000000000';
  const recording = (id: string) => ({ id, byte_length: 640 }) as NativeRecording;
  const OPTIONS = { provider: 'cloud' } as never;
  const loaded = (options: unknown, fields: Partial<Extract<SettingsEvent, { kind: 'loaded' }>> = {}): SettingsEvent => ({
    kind: 'loaded',
    settings: { language: 'he', options: options as never, loading: false },
    current: S1,
    canceled: false,
    capturing: false,
    ...fields,
  });
  const wait = (sessionId: string): SettingsEvent => ({ kind: 'wait', sessionId, commandId: `start ${sessionId === S1 ? 'S1' : 'S2'}` });

  // Runs events from no waits; the effects in order, named, and the sessions still waiting.
  function run(events: SettingsEvent[]) {
    let waits: SettingsWaits = NO_SETTINGS_WAITS;
    const trail: string[] = [];
    const name = (id: string) => (id === S1 ? 'S1' : 'S2');
    for (const event of events) {
      const step = stepSettings(waits, event);
      waits = step.state;
      for (const e of step.effects) {
        if (e.kind === 'submit') trail.push(`submit ${name(e.recording.id)} key=${e.key}`);
        else if (e.kind === 'adopt') trail.push(`adopt ${name(e.sessionId)}${e.preview ? ' with preview' : ''}`);
        else trail.push(`${e.kind} ${name(e.sessionId)}`);
      }
    }
    return { trail, waiting: [...waits.keys()].map((id) => (id === S1 ? 'S1' : 'S2')) };
  }

  it.each([
    ['a saved capture nobody waits for is not held', [{ kind: 'saved', sessionId: S1, recording: recording(S1) }], [], []],
    ['a saved capture that waits is held', [wait(S1), { kind: 'saved', sessionId: S1, recording: recording(S1) }], ['held S1'], ['S1']],
    ['settings still loading change nothing', [wait(S1), { ...loaded(OPTIONS), settings: { language: 'he', options: null, loading: true } }], [], ['S1']],
    ['the current session takes the settings; one still capturing starts its preview', [wait(S1), loaded(OPTIONS, { capturing: true })], ['adopt S1 with preview'], []],
    ['a canceled current session takes nothing', [wait(S1), loaded(OPTIONS, { canceled: true })], [], []],
    [
      'held recordings are submitted under their start ids, in the order accepted',
      [wait(S2), wait(S1), { kind: 'saved', sessionId: S1, recording: recording(S1) }, { kind: 'saved', sessionId: S2, recording: recording(S2) }, loaded(OPTIONS)],
      ['held S1', 'held S2', 'submit S2 key=start S2', 'adopt S1', 'submit S1 key=start S1'],
      [],
    ],
    ['without options a held recording stays unsent', [wait(S1), { kind: 'saved', sessionId: S1, recording: recording(S1) }, loaded(null)], ['held S1', 'adopt S1', 'unsent S1'], []],
    ['a forgotten wait is neither held nor submitted', [wait(S1), { kind: 'forget', sessionId: S1 }, { kind: 'saved', sessionId: S1, recording: recording(S1) }, loaded(OPTIONS)], [], []],
    ['a clear drops every wait', [wait(S1), wait(S2), { kind: 'clear' }, loaded(OPTIONS)], [], []],
  ] as [string, SettingsEvent[], string[], string[]][])('%s', (_name, events, trail, waiting) => {
    expect(run(events)).toEqual({ trail, waiting });
  });

  it('hands the submitted recording and the options as they came', () => {
    let waits = stepSettings(NO_SETTINGS_WAITS, wait(S1)).state;
    waits = stepSettings(waits, { kind: 'saved', sessionId: S1, recording: recording(S1) }).state;
    expect(stepSettings(waits, loaded(OPTIONS, { current: S2 })).effects).toEqual([{ kind: 'submit', recording: recording(S1), options: OPTIONS, key: 'start S1' }]);
  });
});

describe('starts held behind a finishing capture', () => {
  const S2 = '00000002-0000-4000-8000-000000000000';
  const start = (sessionId: string, finishing = true): HeldEvent => ({ kind: 'start', sessionId, finishing });

  // The answer to each event (or '-' for none), and the sessions still held.
  function run(events: HeldEvent[]) {
    let held = NO_HELD_STARTS;
    const answers: string[] = [];
    for (const event of events) {
      const step = stepHeld(held, event);
      held = step.state;
      answers.push(step.effects.map((e) => (e.kind === 'refuse' ? `refuse ${e.code}` : e.kind)).join(',') || '-');
    }
    return { answers, held: [...held.keys()].map((id) => (id === S1 ? 'S1' : 'S2')) };
  }

  it.each([
    ['a start with nothing finishing goes at once', [start(S1, false)], ['go'], []],
    ['a start behind a finishing capture is held, then goes', [start(S1), { kind: 'finished', sessionId: S1 }], ['hold', 'go'], []],
    ['the same start again while held is a duplicate', [start(S1), start(S1, false)], ['hold', 'duplicate'], ['S1']],
    [
      'a stop for a held start refuses it when the capture finishes, and only it',
      [start(S1), start(S2), { kind: 'stop', sessionId: S2 }, { kind: 'finished', sessionId: S1 }, { kind: 'finished', sessionId: S2 }],
      ['hold', 'hold', '-', 'go', 'refuse canceled'],
      [],
    ],
    ['a stop for a session not held changes nothing', [{ kind: 'stop', sessionId: S1 }, start(S1, false)], ['-', 'go'], []],
  ] as [string, HeldEvent[], string[], string[]][])('%s', (_name, events, answers, held) => {
    expect(run(events)).toEqual({ answers, held });
  });
});

describe("the page's one owner", () => {
  type Slot = OwnerSlot<string, string>;
  const EMPTY: Slot = { existing: null, creating: null };
  const request = (existingOpen: boolean): SlotEvent<string, string> => ({ kind: 'request', existingOpen });

  // The answer to each request, and the slot at the end.
  function run(events: SlotEvent<string, string>[]) {
    let slot = EMPTY;
    const answers: string[] = [];
    for (const event of events) {
      const step = stepSlot(slot, event);
      slot = step.state;
      for (const e of step.effects) answers.push(e.kind === 'reuse' ? `reuse ${e.owner}` : e.kind === 'join' ? `join ${e.creating}` : 'create');
    }
    return { answers, slot };
  }

  it.each([
    ['the first request creates one', [request(false)], ['create'], EMPTY],
    ['a request during the creation joins it', [request(false), { kind: 'creating', creating: 'p1' }, request(false)], ['create', 'join p1'], { existing: null, creating: 'p1' }],
    [
      'once created it is reused while open',
      [request(false), { kind: 'creating', creating: 'p1' }, { kind: 'created', owner: 'o1' }, request(true)],
      ['create', 'reuse o1'],
      { existing: 'o1', creating: null },
    ],
    [
      'a failed creation is forgotten, so the next request creates again',
      [request(false), { kind: 'creating', creating: 'p1' }, { kind: 'failed' }, request(false)],
      ['create', 'create'],
      EMPTY,
    ],
    [
      'a disposed owner is replaced, and a request meanwhile joins the new creation',
      [{ kind: 'created', owner: 'o1' }, request(false), { kind: 'creating', creating: 'p2' }, request(false), { kind: 'created', owner: 'o2' }, request(true)],
      ['create', 'join p2', 'reuse o2'],
      { existing: 'o2', creating: null },
    ],
  ] as [string, SlotEvent<string, string>[], string[], Slot][])('%s', (_name, events, answers, slot) => {
    expect(run(events)).toEqual({ answers, slot });
  });
});
