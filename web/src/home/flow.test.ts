import { describe, expect, it } from 'vitest';
import { FakeClock } from '../core/clock-fake';
import type { DeliveryOutcome } from '../session/deliver';
import type { SessionSnapshot, SessionState } from '../session/message';
import { FlowTracker, flowOf, type DictationFlow } from './flow';
import { outcomeText } from './outcome';

const S = '0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3';
const T = '11111111-2222-4333-8444-555555555555';

function snap(state: SessionState, session: string | null = S, progress: SessionSnapshot['progress'] = null, error: string | null = null): SessionSnapshot {
  return { version: 1, kind: 'snapshot', epoch: 'e', revision: 1, session_id: session, job_id: null, state, audio_saved: false, error_code: error, progress };
}

function tracker() {
  const clock = new FakeClock();
  const seen: DictationFlow[] = [];
  const live = { id: null as string | null };
  const t = new FlowTracker(clock, (f) => seen.push(f), live);
  return { clock, seen, t, live };
}

const pasted: DeliveryOutcome = { pasted: true, copied: false, message: '', app: 'gedit' };

describe('flowOf', () => {
  it.each([
    ['requesting', null, 'opening'],
    ['capturing', null, 'recording'],
    ['saving', null, 'transcribing'],
    ['queued', null, 'transcribing'],
    ['transcribing', null, 'transcribing'],
    ['transcribing', 'retrying_1', 'transcribing'],
    ['transcribing', 'processing_text', 'processing'],
    ['success', null, 'done'],
    ['saved', null, 'done'],
    ['error', null, 'failed'],
    ['canceled', null, 'idle'],
    ['idle', null, 'idle'],
  ] as const)('%s (%s) is %s for the live session', (state, progress, flow) => {
    expect(flowOf(snap(state, S, progress), S)).toBe(flow);
  });

  it.each([
    ['another session', T],
    ['no live session yet', null],
  ])('a snapshot of %s is idle', (_name, live) => {
    expect(flowOf(snap('success'), live)).toBe('idle');
    expect(flowOf(snap('success', null), S)).toBe('idle');
  });
});

describe('FlowTracker', () => {
  it('leaves the dock idle for a session that never started on this page', () => {
    const { t, seen } = tracker();
    for (const s of ['queued', 'transcribing', 'success'] as const) t.snapshot(snap(s), null);
    expect(seen).toEqual([]);
    expect(t.flow().flow).toBe('idle');
  });

  it('follows a dictation, times the turnaround from the first transcribing and returns to idle after 4,500 ms', async () => {
    const { t, seen, clock } = tracker();
    t.snapshot(snap('requesting'), null);
    t.snapshot(snap('capturing'), null);
    t.snapshot(snap('capturing'), null);
    await clock.advance(3000);
    t.snapshot(snap('saving'), null);
    await clock.advance(400);
    t.snapshot(snap('queued'), null);
    await clock.advance(800);
    t.snapshot(snap('success'), pasted);
    expect(seen.map((f) => f.flow)).toEqual(['opening', 'recording', 'transcribing', 'done']);
    expect(t.flow()).toEqual({ flow: 'done', sessionId: S, delivery: pasted, turnaroundMs: 1200, errorCode: null, recordOnly: false, byClick: false });
    expect(outcomeText(t.flow(), 3)?.text).toBe('Pasted into gedit · 3 words in 1.2 s');
    await clock.advance(4499);
    expect(t.flow().flow).toBe('done');
    await clock.advance(1);
    expect(t.flow().flow).toBe('idle');
  });

  it('a saved dictation is done and record-only; a failed one keeps its code', async () => {
    const { t } = tracker();
    t.snapshot(snap('requesting'), null);
    t.snapshot(snap('saved'), null);
    expect(t.flow()).toMatchObject({ flow: 'done', recordOnly: true, turnaroundMs: null });
    t.snapshot(snap('requesting', T), null);
    t.snapshot(snap('error', T, null, 'provider_error'), null);
    expect(t.flow()).toMatchObject({ flow: 'failed', sessionId: T, errorCode: 'provider_error', recordOnly: false });
  });

  it('a new dictation started while the previous one transcribes takes over the dock; its timer is cancelled', async () => {
    const { t, clock } = tracker();
    t.snapshot(snap('requesting'), null);
    t.snapshot(snap('transcribing'), null);
    t.snapshot(snap('requesting', T), null);
    expect(t.flow()).toMatchObject({ flow: 'opening', sessionId: T });
    // The earlier session finishing is no longer the live one.
    t.snapshot(snap('success'), pasted);
    expect(t.flow()).toMatchObject({ flow: 'idle', sessionId: null });
    t.snapshot(snap('capturing', T), null);
    t.snapshot(snap('success', T), null);
    t.snapshot(snap('requesting'), null);
    await clock.advance(5000);
    expect(t.flow()).toMatchObject({ flow: 'opening', sessionId: S });
  });

  it('a discarded dictation leaves the dock idle at once, while its capture still stops and saves', () => {
    const { t, seen } = tracker();
    t.snapshot(snap('requesting'), null);
    t.snapshot(snap('capturing'), null);
    t.discarded(S);
    for (const s of ['saving', 'canceled'] as const) t.snapshot(snap(s), null);
    expect(seen.map((f) => f.flow)).toEqual(['opening', 'recording', 'idle']);
    // The next dictation is followed again.
    t.snapshot(snap('requesting', T), null);
    t.snapshot(snap('saving', T), null);
    expect(t.flow()).toMatchObject({ flow: 'transcribing', sessionId: T });
  });

  it.each([
    ['a click', (t: FlowTracker) => t.clickStart(), [true, true, true]],
    ['the shortcut', () => {}, [false, false, false]],
    ['a click the owner refused', (t: FlowTracker) => (t.clickStart(), t.clickRefused()), [false, false, false]],
  ] as const)('knows a dictation started by %s', (_name, start, clicked) => {
    const { t, seen } = tracker();
    start(t);
    for (const s of ['requesting', 'capturing', 'saving'] as const) t.snapshot(snap(s), null);
    expect(seen.map((f) => f.byClick)).toEqual(clicked);
    // A later dictation by the shortcut is not taken for a click.
    t.snapshot(snap('requesting', T), null);
    expect(t.flow().byClick).toBe(false);
  });

  it('a delivery result after done replaces the recorded one and keeps the timer', async () => {
    const { t, clock } = tracker();
    t.snapshot(snap('requesting'), null);
    t.snapshot(snap('success'), { pasted: false, copied: false, message: 'Processing the captured mode…' });
    expect(outcomeText(t.flow(), 1)?.text).toBe('Transcribed · 1 word');
    await clock.advance(1000);
    t.delivery(pasted);
    expect(outcomeText(t.flow(), 1)?.text).toBe('Pasted into gedit · 1 word');
    await clock.advance(3500);
    expect(t.flow().flow).toBe('idle');
  });
});

describe('outcomeText', () => {
  const done = (delivery: DeliveryOutcome | null, extra: Partial<DictationFlow> = {}): DictationFlow => ({
    flow: 'done',
    sessionId: S,
    delivery,
    turnaroundMs: null,
    errorCode: null,
    recordOnly: false,
    byClick: false,
    ...extra,
  });
  it.each([
    ['failed', { ...done(null), flow: 'failed' } as DictationFlow, 3, 'Couldn’t transcribe — your audio is saved', 'danger'],
    ['record only', done(null, { recordOnly: true }), 3, 'Saved — not transcribed, no speech model is ready', 'warning'],
    ['no delivery yet, no words', done(null), 0, 'Transcribed', 'success'],
    ['pasted, unknown app', done({ pasted: true, copied: false, message: '' }), 1, 'Pasted · 1 word', 'success'],
    ['pasted with time', done({ pasted: true, copied: false, message: '', app: 'gedit' }, { turnaroundMs: 1249 }), 0, 'Pasted into gedit in 1.2 s', 'success'],
    ['copied', done({ pasted: false, copied: true, message: 'Paste was blocked.' }), 2, 'Copied — press Ctrl V to paste', 'warning'],
    ['kept with message', done({ pasted: false, copied: false, message: 'No speech detected.' }), 0, 'No speech detected.', 'warning'],
    ['kept without message', done({ pasted: false, copied: false, message: '' }), 0, 'Kept — nothing was pasted', 'warning'],
  ] as const)('%s', (_name, flow, words, text, tone) => {
    expect(outcomeText(flow, words)).toMatchObject({ text, tone });
  });

  it('offers no settings to open when the message names Accessibility: this desktop has none', () => {
    const flow = done({ pasted: false, copied: true, message: 'Allow Accessibility to paste.' });
    expect(outcomeText(flow, 0)).toEqual({ text: 'Copied — press Ctrl V to paste', tone: 'warning', tooltip: 'Allow Accessibility to paste.' });
    expect(outcomeText({ ...flow, flow: 'recording' }, 0)).toBeNull();
  });
});
