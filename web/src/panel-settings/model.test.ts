import { describe, expect, it } from 'vitest';
import { FakeClock } from '../core/clock-fake';
import type { Preferences } from '../preferences/client';
import type { PanelTheme } from '../theme/themes';
import { colourValue, Demonstration, SESSION_EVENT, demoLevel, demoPhase, DEMO_JOB, panelSize, PendingPatch, presetOf, sizeText, themePair } from './model';

const PREFERENCES: Preferences = {
  recording: 'Fn',
  cancel: 'Ctrl+Shift+F10',
  toggle: false,
  paste_into: 'stop',
  preserve_clipboard: false,
  private_clipboard: false,
  visibility: 'recording',
  placement: 'bottom',
  position: null,
  scale: 1,
  reduced_motion: false,
  completion_hold_ms: 1500,
  auto_dismiss: true,
  panel_colors: null,
};

describe('colour presets', () => {
  it.each([
    [null, 'theme'],
    [{ background: '#000000', wave: '#ffffff' }, 'white-on-black'],
    [{ background: '#FFFFFF', wave: '#000000' }, 'black-on-white'],
    [{ background: '#282A36', wave: '#BD93f9' }, 'dracula'],
    [{ background: '#ffffff', wave: '#ffffff' }, 'custom'],
    [{ background: '#bd93f9', wave: '#282a36' }, 'custom'],
  ])('%j is %s', (pair, preset) => {
    expect(presetOf(pair)).toBe(preset);
  });

  const theme = (bg: string, text: string) => ({ bg, text }) as PanelTheme;
  it.each([
    [theme('#FDFBF7', '#1F1B16'), { background: '#fdfbf7', wave: '#1f1b16' }],
    [theme('#ffffffcc', '#000000ff'), { background: '#ffffff', wave: '#000000' }],
    [theme('rgb(0,0,0)', '#ffffff'), { background: '#08090b', wave: '#f5f5f6' }],
    [theme('#fff', '#000'), { background: '#08090b', wave: '#f5f5f6' }],
    [null, { background: '#08090b', wave: '#f5f5f6' }],
  ])('the theme pair of %j', (t, pair) => {
    expect(themePair(t)).toEqual(pair);
  });

  it.each([
    ['#A1B2C3', '#a1b2c3'],
    ['#a1b2c', null],
    ['#a1b2c3d', null],
    ['a1b2c3', null],
    ['#g1b2c3', null],
  ])('colour field %s', (value, stored) => {
    expect(colourValue(value)).toBe(stored);
  });

  it('takes sizes inside the range only', () => {
    expect([0.75, 2.5, 1.2, 0.7, 2.55, Number.NaN, Number.POSITIVE_INFINITY].map(panelSize)).toEqual([0.75, 2.5, 1.2, null, null, null, null]);
    expect(sizeText(1.15)).toBe('115%');
  });
});

describe('pending patch', () => {
  const make = () => {
    const clock = new FakeClock();
    const written: Preferences[] = [];
    const patch = new PendingPatch(clock, (p) => written.push(p));
    patch.arrived(PREFERENCES);
    return { clock, written, patch };
  };

  it('writes a burst of delayed changes once, 150 ms after the last, with the newest value', async () => {
    const { clock, written, patch } = make();
    for (const scale of [1.05, 1.1, 1.15, 1.2]) {
      patch.change({ scale }, true);
      await clock.advance(100);
    }
    expect(written).toEqual([]);
    expect(patch.pending('scale')).toBe(true);
    await clock.advance(49);
    expect(written).toEqual([]);
    await clock.advance(1);
    expect(written).toEqual([{ ...PREFERENCES, scale: 1.2 }]);
    expect(patch.pending('scale')).toBe(false);
  });

  it('takes a delayed change along when an immediate one writes, over the newest preferences from the shell', async () => {
    const { clock, written, patch } = make();
    patch.change({ scale: 2 }, true);
    patch.arrived({ ...PREFERENCES, reduced_motion: true });
    patch.change({ placement: 'top' }, false);
    expect(written).toEqual([{ ...PREFERENCES, reduced_motion: true, scale: 2, placement: 'top' }]);
    await clock.advance(500);
    expect(written).toHaveLength(1);
  });

  it('keeps what it wrote when the shell still holds the document from before the write', () => {
    const { written, patch } = make();
    patch.change({ placement: 'top' }, false);
    patch.arrived(PREFERENCES);
    expect(patch.shown()?.placement).toBe('top');
    patch.arrived(written[0] ?? null);
    patch.change({ scale: 1.5 }, false);
    expect(written[1]).toEqual({ ...PREFERENCES, placement: 'top', scale: 1.5 });
  });

  it('writes what is pending when flushed on leaving, and nothing twice', () => {
    const { written, patch } = make();
    patch.change({ panel_colors: { background: '#101010', wave: '#eeeeee' } }, true);
    expect(patch.shown()?.panel_colors).toEqual({ background: '#101010', wave: '#eeeeee' });
    patch.flush();
    patch.flush();
    expect(written).toEqual([{ ...PREFERENCES, panel_colors: { background: '#101010', wave: '#eeeeee' } }]);
  });
});

describe('demonstration', () => {
  it.each([
    [0, 'capturing'],
    [2599, 'capturing'],
    [2600, 'transcribing'],
    [3999, 'transcribing'],
    [4000, 'success'],
    [5199, 'success'],
    [5200, 'capturing'],
    [5200 * 3 + 2700, 'transcribing'],
  ])('at %i ms the phase is %s', (ms, phase) => {
    expect(demoPhase(ms)).toBe(phase);
  });

  it.each([
    [0, 0.002, 0.0036],
    [0.5, 0.025_318, 0.045_572_3],
    [1, 0.027_529, 0.049_552_3],
    [2.25, 0.022_979_9, 0.041_363_9],
  ])('the level at %f s', (t, rms, peak) => {
    const level = demoLevel(t);
    expect(level.rms).toBeCloseTo(rms, 6);
    expect(level.peak).toBeCloseTo(peak, 6);
  });

  it('keeps peak at or below 1 and rms inside its band', () => {
    for (let t = 0; t < 20; t += 0.013) {
      const { rms, peak } = demoLevel(t);
      expect(rms).toBeGreaterThanOrEqual(0.002);
      expect(rms).toBeLessThanOrEqual(0.037);
      expect(peak).toBeLessThanOrEqual(1);
    }
  });

  it('posts a snapshot on each phase change and a level on every listening tick, with sequences per capture', () => {
    const demo = new Demonstration();
    demo.restart(10_000);
    const names: string[] = [];
    const payloads: Record<string, unknown>[] = [];
    for (let t = 10_000; t <= 10_000 + 5200 + 100; t += 50) {
      for (const m of demo.tick(t)) {
        names.push(m.name);
        payloads.push(m.payload as Record<string, unknown>);
      }
    }
    const snapshots = payloads.filter((p) => p.kind === 'snapshot');
    expect(snapshots.map((s) => [s.revision, s.state, s.job_id, s.audio_saved])).toEqual([
      [1, 'capturing', null, false],
      [2, 'transcribing', DEMO_JOB, true],
      [3, 'success', DEMO_JOB, true],
      [4, 'capturing', null, false],
    ]);
    const levels = payloads.filter((p) => p.kind === 'level');
    // 52 ticks in the first capture (0 to 2550 ms), then three in the second (5200 to 5300 ms).
    expect(levels.map((l) => l.sequence)).toEqual([...Array.from({ length: 52 }, (_, i) => i + 1), 1, 2, 3]);
    expect(new Set(names)).toEqual(new Set([SESSION_EVENT]));
    demo.restart(99_000);
    expect(demo.tick(99_000)[0]?.payload).toMatchObject({ kind: 'snapshot', revision: 5, state: 'capturing' });
  });
});
