import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import {
  PanelPage,
  amplitude,
  barHeights,
  controls,
  dotFills,
  elapsedText,
  panelColours,
  previewMessage,
  pushLevel,
  readSnapshot,
  texts,
  waitingCount,
  waitingLabel,
  type Frames,
} from './model';

// Frames run only when the test says a frame was produced.
function fakeFrames(): { frames: Frames; produce(): void; pending(): number } {
  let queue: (() => void)[] = [];
  return {
    frames: (run) => queue.push(run),
    produce() {
      const due = queue;
      queue = [];
      due.forEach((run) => run());
    },
    pending: () => queue.length,
  };
}

function page(options: { fail?: boolean } = {}) {
  const clock = new FakeClock();
  const f = fakeFrames();
  const sent: [string, unknown][] = [];
  const p = new PanelPage(clock, f.frames, {
    send: (action, extra) => {
      sent.push([action, extra]);
      return options.fail ? Promise.reject(new Error('refused')) : Promise.resolve(null);
    },
  });
  return { clock, f, sent, p };
}

const snap = (state: string, revision: number, extra: Record<string, unknown> = {}) => ({
  kind: 'snapshot',
  epoch: 'e1',
  revision,
  session_id: 's1',
  state,
  ...extra,
});
const level = (sequence: number, rms: number) => ({ kind: 'level', epoch: 'e1', session_id: 's1', revision: 1, sequence, rms });

describe('levels and bars', async () => {
  it('turns rms into amplitude and fades older levels outward', async () => {
    expect(amplitude(0.04)).toBeCloseTo(1);
    expect(amplitude(0.01)).toBeCloseTo(0.5);
    expect(amplitude(Number.NaN)).toBe(0);
    expect(amplitude(9)).toBe(1);
    let history: number[] = [];
    for (let i = 0; i < 6; i++) history = pushLevel(history, 1);
    const bars = barHeights(history, 1);
    expect(bars[5]).toBe(24);
    expect(bars[0]).toBeCloseTo(15);
    expect(bars[10]).toBeCloseTo(15);
    expect(barHeights([], 2)).toEqual(Array(11).fill(8));
  });

  it('takes a level only while capturing the current snapshot, with a newer sequence', async () => {
    const { p } = page();
    expect(p.takeLevel(level(1, 0.04))).toBe(false);
    p.takeSnapshot(snap('capturing', 1));
    expect(p.takeLevel(level(1, 0.04))).toBe(true);
    expect(p.takeLevel(level(1, 0.04))).toBe(false);
    expect(p.takeLevel({ ...level(2, 0.04), session_id: 's2' })).toBe(false);
    expect(p.takeLevel({ ...level(2, 0.04), revision: 2 })).toBe(false);
    expect(p.takeLevel(level(2, 0.01))).toBe(true);
    expect(p.history).toEqual([0.5, 1]);
  });

  it('marks the meter off after 1500 ms without a level', async () => {
    const { p, clock } = page();
    p.takeSnapshot(snap('capturing', 1));
    await clock.advance(1500);
    p.watchMeter();
    expect(p.meterIsOff).toBe(false);
    await clock.advance(1);
    p.watchMeter();
    expect(p.meterIsOff).toBe(true);
    expect(p.detail()).toBe('Recording · meter unavailable');
    p.takeLevel(level(1, 0.04));
    expect(p.meterIsOff).toBe(false);
  });
});

describe('snapshots', async () => {
  it('ignores a stale revision in the same epoch and takes the same revision in a new one', async () => {
    const { p } = page();
    expect(p.takeSnapshot(snap('capturing', 3))).toBe(true);
    expect(p.takeSnapshot(snap('saving', 2))).toBe(false);
    expect(p.takeSnapshot(snap('saving', 3))).toBe(false);
    expect(p.takeSnapshot({ ...snap('saving', 3), epoch: 'e2' })).toBe(true);
  });

  it('keeps the bars and capture start for the same capture and resets them for another', async () => {
    const { p, clock } = page();
    p.takeSnapshot(snap('capturing', 1));
    p.takeLevel(level(1, 0.04));
    const start = p.captureStart;
    await clock.advance(100);
    p.takeSnapshot(snap('capturing', 2));
    expect(p.captureStart).toBe(start);
    expect(p.history).toEqual([1]);
    p.takeSnapshot(snap('capturing', 3, { session_id: 's2' }));
    expect(p.history).toEqual([]);
    expect(p.captureStart).toBe(start + 100);
  });

  it('names each state, with progress over it', async () => {
    const read = (state: string, extra: Record<string, unknown> = {}) => texts(readSnapshot(snap(state, 1, extra)));
    expect(read('transcribing', { progress: 'retrying_2' }).title).toBe('Retrying 2 of 2');
    expect(read('error', { error_code: '', audio_saved: false })).toEqual({
      title: 'Needs attention',
      detail: 'Recording problem · Open Pellwick Ziduvid for details',
    });
    expect(read('error', { error_code: 'provider_failed', audio_saved: true }).detail).toBe('provider_failed · Audio saved');
    expect(read('canceled', { audio_saved: true })).toEqual({ title: 'Canceled', detail: 'Saved audio is kept' });
    expect(read('mystery')).toEqual({ title: 'Pellwick Ziduvid', detail: '' });
  });

  it('offers the controls of each state', async () => {
    const c = (state: string, visibility = 'recording', extra: Record<string, unknown> = {}) =>
      controls(readSnapshot(snap(state, 1, extra)), visibility);
    expect(c('error', 'recording', { audio_saved: false })).toEqual(['open', 'dismiss']);
    expect(c('error', 'recording', { audio_saved: true })).toEqual(['retry', 'open', 'dismiss']);
    expect(c('capturing')).toEqual(['stop', 'cancel']);
    expect(c('idle', 'always')).toEqual(['start']);
    expect(c('idle')).toEqual([]);
    expect(c('transcribing')).toEqual(['cancel']);
    expect(c('saved', 'always', { audio_saved: true })).toEqual(['retry']);
  });

  it('dismisses a saved dictation after the hold unless something else arrives first', async () => {
    const { p, clock, sent } = page();
    p.takeSnapshot(snap('saved', 1));
    await clock.advance(1199);
    expect(sent).toEqual([]);
    await clock.advance(1);
    expect(sent).toEqual([['dismiss', { epoch: 'e1', revision: 1 }]]);

    p.takeSnapshot(snap('saved', 2));
    await clock.advance(600);
    p.takePreferences({ completion_hold_ms: 1200, auto_dismiss: true });
    await clock.advance(1199);
    expect(sent).toHaveLength(1);
    await clock.advance(1);
    expect(sent).toHaveLength(2);
    p.takePreferences({ auto_dismiss: false });
    p.takeSnapshot(snap('saved', 3));
    await clock.advance(5000);
    expect(sent).toHaveLength(2);
    await settle();
  });

  it('points to the tray when an action is refused', async () => {
    const { p } = page({ fail: true });
    p.takeSnapshot(snap('error', 1));
    p.act('retry');
    await settle();
    expect(p.detail()).toBe('Open Pellwick Ziduvid from the tray to continue');
  });

  it('reports requesting and capturing once per session after two frames', async () => {
    const { p, f, sent, clock } = page();
    p.takeSnapshot(snap('requesting', 1));
    p.takeSnapshot(snap('requesting', 2));
    await clock.advance(16);
    f.produce();
    expect(sent).toEqual([]);
    await clock.advance(16);
    f.produce();
    expect(sent).toHaveLength(1);
    expect(sent[0]).toEqual([
      'shown',
      { shown: { session_id: 's1', state: 'requesting', received_ms: 1_700_000_000_000, painted_ms: 1_700_000_000_032, via: 'event' } },
    ]);
    p.takeSnapshot(snap('saving', 3));
    f.produce();
    f.produce();
    expect(sent).toHaveLength(1);
  });
});

describe('notices', async () => {
  it('shows a timed notice for its ms, ends a hint with the next snapshot, and skips other dictations', async () => {
    const { p, clock } = page();
    p.takeSnapshot(snap('transcribing', 1));
    expect(p.takeNotice({ session_id: 's2', text: 'Pasted', detail: '', ms: 350, tone: 'done' })).toBe(false);
    expect(p.takeNotice({ session_id: 's1', text: 'Pasted', detail: 'Your text is in.', ms: 350, tone: 'done' })).toBe(true);
    expect(p.notice?.done).toBe(true);
    expect(p.detail()).toBe('Your text is in.');
    p.takeSnapshot(snap('success', 2));
    expect(p.notice?.text).toBe('Pasted');
    await clock.advance(350);
    expect(p.notice).toBeUndefined();

    p.takeNotice({ session_id: null, text: 'Release keys', detail: '', ms: 0, tone: null });
    expect(p.notice?.timed).toBe(false);
    p.takeSnapshot(snap('success', 3));
    expect(p.notice).toBeUndefined();
  });
});

describe('panel sync', async () => {
  it('answers each sync once with its own nonce after two frames, even with every part skipped', async () => {
    const { p, f, sent } = page();
    const seen: string[] = [];
    const handlers = {
      preferences: () => seen.push('preferences'),
      theme: () => seen.push('theme'),
      waiting: (w: unknown) => seen.push(`waiting ${String(w)}`),
    };
    p.takeSync({ nonce: 7, presentation: false, snapshot: null, preferences: null, theme: null, waiting: 0 }, handlers);
    p.takeSync({ nonce: 8, presentation: false, snapshot: snap('capturing', 1), preferences: {}, theme: null, waiting: 1 }, handlers);
    f.produce();
    expect(sent).toEqual([]);
    f.produce();
    expect(sent.filter(([a]) => a === 'alive')).toEqual([
      ['alive', { nonce: 7 }],
      ['alive', { nonce: 8 }],
    ]);
    f.produce();
    f.produce();
    expect(sent.filter(([a]) => a === 'alive')).toHaveLength(2);
    expect(sent.find(([a]) => a === 'shown')?.[1]).toMatchObject({ shown: { via: 'sync' } });
    expect(seen).toEqual(['waiting 0', 'preferences', 'waiting 1']);
  });
});

describe('small rules', async () => {
  it('counts, times and dots', async () => {
    expect(waitingCount(2.7)).toBe(2);
    expect(waitingCount(-1)).toBe(0);
    expect(waitingCount('3')).toBe(0);
    expect(waitingLabel(1)).toBe('1 earlier dictation still to be inserted');
    expect(waitingLabel(2)).toBe('2 earlier dictations still to be inserted');
    expect(elapsedText(65_900)).toBe('1:05');
    expect(dotFills(0, false)).toEqual([0, 0, 0]);
    expect(dotFills(630, false)).toEqual([1, 0.5, 0]);
    expect(dotFills(630, true)).toEqual([1, 0, 0]);
    expect(dotFills(1260, false)).toEqual([1, 1, 1]);
    expect(dotFills(1680 + 210, false)).toEqual([0.5, 0, 0]);
  });

  it('puts custom six-digit colours over the theme and judges light or dark by luminance', async () => {
    const theme = { kind: 'dark', bg: '#000', border: '#111', text: '#fff', text_muted: '#999', accent: '#0f0', accent_text: '#000', surface: '#222', danger: '#f00' };
    expect(panelColours(theme, { panel_colors: { background: '#ffffff', wave: '#123abc' } })).toEqual({
      kind: 'light',
      bg: '#ffffff',
      border: '#123abc33',
      text: '#123abc',
      text_muted: '#123abcb3',
      accent: '#123abc',
      accent_text: '#000',
      surface: '#123abc29',
      danger: '#f00',
    });
    expect(panelColours(theme, { panel_colors: { background: '#2e2e2e', wave: '#ffffff' } }).kind).toBe('dark');
    expect(panelColours(theme, { panel_colors: { background: '#fff', wave: '#ffffff' } })).toEqual(theme);
  });

  it('takes preview messages only from the parent, its own origin and the preview source', async () => {
    const parent = {};
    const data = { source: 'quillo-panel-preview', name: 'an-event', payload: 1 };
    const own = 'pellwick://localhost';
    expect(previewMessage({ source: parent, origin: own, data }, parent, own)).toEqual({ name: 'an-event', payload: 1 });
    expect(previewMessage({ source: parent, origin: 'https://elsewhere.example', data }, parent, own)).toBeUndefined();
    expect(previewMessage({ source: {}, origin: own, data }, parent, own)).toBeUndefined();
    expect(previewMessage({ source: parent, origin: own, data: { ...data, source: 'other' } }, parent, own)).toBeUndefined();
  });
});
