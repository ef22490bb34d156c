import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import type { Job } from '../jobs/job';
import { CLEANUP_FAILED, CLEANUP_REFRESH_FAILED, JobCleanup, type CleanupStatus } from './cleanup';
import { job, mode } from './fixtures';
import { currentVersion, NO_SUPER_PROFILE, superProfile, transcriptVersions } from './versions';
import { decodesWaveform, FLAT_BAR, flatBars, waveformBars } from './waveform';
import { MAX_DIFF_CELLS, wordDiff } from './word-diff';

describe('transcriptVersions', () => {
  const raw = 'so um send it';
  const j = job('j', 'succeeded', { raw });
  const labels = (versions: ReturnType<typeof transcriptVersions>) => versions.map((v) => `${v.id}:${v.label}`);
  it.each([
    ['a Regular result equal to the raw text', mode('succeeded', { kind: 'regular', text: raw }), null, ['raw:As spoken']],
    ['a Regular result that differs', mode('succeeded', { kind: 'regular', text: 'So send it.' }), null, ['result:Corrected', 'raw:As spoken']],
    ['a Super result', mode('succeeded', { kind: 'super', text: 'Send it.' }), null, ['result:Polished', 'raw:As spoken']],
    ['a Super result with the original used', mode('succeeded', { kind: 'super', text: raw, originalUsed: true }), null, ['result:Original', 'raw:As spoken']],
    ['a Command result', mode('succeeded', { kind: 'command', text: 'Done' }), null, ['result:Command result', 'raw:As spoken']],
    ['a failed attempt', mode('failed'), null, ['raw:As spoken']],
    ['a corrected text with a Super result', mode('succeeded', { kind: 'super', text: 'Send it.' }), 'so send it', ['result:Polished', 'raw:As spoken', 'corrected:Corrected']],
    ['a corrected text without any attempt', mode('none'), 'so send it', ['raw:As spoken', 'corrected:Corrected']],
    ['a corrected text under a Regular result', mode('succeeded', { kind: 'regular', text: 'So send it.' }), 'so send it', ['result:Corrected', 'raw:As spoken']],
    ['a corrected text equal to the raw text', mode('none'), raw, ['raw:As spoken']],
  ] as const)('%s', (_name, m, corrected, wanted) => {
    expect(labels(transcriptVersions(j, m, corrected))).toEqual(wanted);
  });

  it('adds the cleaned text, and an unknown view falls back to the first version', () => {
    const cleaned = job('j', 'succeeded', { raw, cleanup: { state: 'succeeded', cleaned_text: 'Send it.' } });
    const versions = transcriptVersions(cleaned, mode('none'), null);
    expect(labels(versions)).toEqual(['raw:As spoken', 'cleaned:Cleaned']);
    expect(currentVersion(versions, 'cleaned')?.text).toBe('Send it.');
    expect(currentVersion(transcriptVersions(j, mode('none'), null), 'cleaned')?.id).toBe('raw');
  });
});

describe('superProfile', () => {
  const profiles = [
    { id: 'reg', kind: 'regular' },
    { id: 's1', kind: 'super' },
    { id: 's2', kind: 'super' },
    { id: 'cmd', kind: 'command' },
  ];
  it.each([
    ['the asked one', 's2', 'reg', 's1', 's2'],
    ['the attempt’s Super profile', null, 's1', 's2', 's2'],
    ['the active Super profile', null, 's2', 'cmd', 's2'],
    ['the first Super profile', null, 'reg', 'cmd', 's1'],
  ] as const)('%s', (_name, asked, active, attemptProfile, id) => {
    expect(superProfile(profiles, active, attemptProfile, asked)).toEqual({ profile: expect.objectContaining({ id }) });
  });

  it('says so when there is none', () => {
    expect(superProfile([{ id: 'reg', kind: 'regular' }], 'reg', null, null)).toEqual({ error: NO_SUPER_PROFILE });
  });
});

describe('wordDiff', () => {
  it.each([
    ['equal texts', 'send it now', 'send it now', [['same', 'send it now']]],
    ['one word changed', 'um send it now', 'Send it now', [['removed', 'um send'], ['added', 'Send'], ['same', ' it now']]],
    ['punctuation added', 'send it now', 'send it, now.', [['same', 'send it'], ['added', ','], ['same', ' now'], ['added', '.']]],
    ['a word dropped in the middle', 'a b c d', 'a c d', [['same', 'a '], ['removed', 'b '], ['same', 'c d']]],
    ['everything new', '', 'hello', [['added', 'hello']]],
    ['everything gone', 'hello', '', [['removed', 'hello']]],
    ['Hebrew with marks', 'שָׁלוֹם לך', 'שָׁלוֹם לכם', [['same', 'שָׁלוֹם '], ['removed', 'לך'], ['added', 'לכם']]],
  ] as const)('%s', (_name, before, after, pieces) => {
    expect(wordDiff(before, after).map((p) => [p.kind, p.text])).toEqual(pieces);
  });

  it('keeps prefix and suffix and gives one removed and one added piece past the cell cap', () => {
    const side = Math.ceil(Math.sqrt(MAX_DIFF_CELLS) / 2) + 1;
    const middleA = Array.from({ length: side }, (_, i) => `a${i}`).join(' ');
    const middleB = Array.from({ length: side }, (_, i) => `b${i}`).join(' ');
    const pieces = wordDiff(`start ${middleA} end`, `start ${middleB} end`);
    expect(pieces.map((p) => p.kind)).toEqual(['same', 'removed', 'added', 'same']);
    expect(pieces[0]?.text).toBe('start ');
    expect(pieces[1]?.text).toBe(middleA);
    expect(pieces[2]?.text).toBe(middleB);
    expect(pieces[3]?.text).toBe(' end');
  });
});

describe('waveform', () => {
  it('takes the loudest of every second sample per bucket, scaled and square-rooted', () => {
    const samples = new Float32Array(96 * 4);
    samples[0] = -0.5; // bucket 0
    samples[4] = 0.125; // bucket 1
    samples[9] = 1; // odd sample of bucket 2: skipped
    samples[10] = 0.02;
    const bars = waveformBars(samples);
    expect(bars).toHaveLength(96);
    expect(bars[0]).toBeCloseTo(1, 9);
    expect(bars[1]).toBeCloseTo(0.5, 9);
    expect(bars[2]).toBeCloseTo(Math.sqrt(0.04), 6);
    expect(bars[3]).toBe(0);
  });

  it('gives flat silence a zero line and few samples one bucket each', () => {
    expect(waveformBars(new Float32Array(500)).every((v) => v === 0)).toBe(true);
    const short = waveformBars([0.5, 1, 0.25]);
    expect(short.slice(0, 4)).toEqual([Math.sqrt(0.5), 1, Math.sqrt(0.25), 0]);
  });

  it.each([
    ['no url', '', 1000, true, false],
    ['no duration', 'blob:x', 0, true, false],
    ['longer than ten minutes', 'blob:x', 600_001, true, false],
    ['no decoder', 'blob:x', 1000, false, false],
    ['ten minutes exactly', 'blob:x', 600_000, true, true],
  ] as const)('decodes with %s: %s', (_name, url, ms, can, decodes) => {
    expect(decodesWaveform(url, ms, can)).toBe(decodes);
  });

  it('falls back to flat bars', () => {
    expect(flatBars()).toEqual(new Array(96).fill(FLAT_BAR));
  });
});

describe('JobCleanup', () => {
  const pending = job('j', 'succeeded', { raw: 'x', cleanup: { state: 'pending' } });
  const done = job('j', 'succeeded', { raw: 'x', cleanup: { state: 'succeeded', cleaned_text: 'X.' } });

  function setup(reads: (() => Promise<Job>)[], start: () => Promise<Job> = async () => pending) {
    const clock = new FakeClock();
    const times: number[] = [];
    const changed: Job[] = [];
    const status: CleanupStatus[] = [];
    let starts = 0;
    const begin = clock.now();
    const runner = new JobCleanup({
      clock,
      start: () => {
        starts++;
        return start();
      },
      read: () => {
        times.push(clock.now() - begin);
        const next = reads.shift();
        return next === undefined ? Promise.resolve(done) : next();
      },
      changed: (j) => changed.push(j),
      status: (s) => status.push(s),
    });
    return { clock, times, changed, status, runner, starts: () => starts };
  }

  it('polls after 500 ms, then 1,000 ms after each answer, until the cleanup is no longer pending', async () => {
    const { clock, times, changed, runner } = setup([async () => pending, async () => Promise.reject(new Error('x')), async () => pending]);
    runner.follow(pending);
    await clock.advance(10_000);
    expect(times).toEqual([500, 1500, 2500, 3500]);
    expect(changed.at(-1)).toBe(done);
  });

  it('shows a failed refresh and keeps polling; the next answer clears it', async () => {
    const { clock, status, runner } = setup([async () => Promise.reject(new Error('x')), async () => pending]);
    runner.follow(pending);
    await clock.advance(500);
    expect(status.at(-1)?.error).toBe(CLEANUP_REFRESH_FAILED);
    await clock.advance(1000);
    expect(status.at(-1)?.error).toBeNull();
  });

  it('sends nothing while a start is in flight, and shows a failed start', async () => {
    let release: (j: Job) => void = () => {};
    const { runner, starts, changed } = setup([], () => new Promise((r) => (release = r)));
    const first = runner.start('j');
    void runner.start('j');
    expect(starts()).toBe(1);
    release(done);
    await first;
    expect(changed).toEqual([done]);

    const failing = setup([], () => Promise.reject(new Error('')));
    await failing.runner.start('j');
    expect(failing.status.at(-1)).toEqual({ sending: false, error: CLEANUP_FAILED });
    const told = setup([], () => Promise.reject(new Error('No cleanup model.')));
    await told.runner.start('j');
    expect(told.status.at(-1)?.error).toBe('No cleanup model.');
  });

  it('stops when disposed', async () => {
    const { clock, times, runner } = setup([]);
    runner.follow(pending);
    runner.dispose();
    await clock.advance(5000);
    await settle();
    expect(times).toEqual([]);
  });
});
