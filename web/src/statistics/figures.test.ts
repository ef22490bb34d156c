// Local days follow the process's zone; London changes its clocks twice a year, so periods and
// streaks are tested across both changes.
process.env.TZ = 'Europe/London';

import { describe, expect, it } from 'vitest';
import {
  axisTop,
  change,
  changeLine,
  chartDays,
  formatDuration,
  formatSpan,
  highlights,
  hourGrid,
  jobTime,
  jobsOfRecording,
  languageShares,
  pageCount,
  percentile,
  periodRecordings,
  previousRecordings,
  readTypingWpm,
  recordingStatus,
  sparklinePoints,
  streaks,
  tablePage,
  timeSavedMs,
  totals,
  type Period,
} from './figures';
import { job, recording, saved } from './fixtures';

const local = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min);

describe('the time zone of these tests', () => {
  it('changes clocks', () => {
    expect(new Date(2026, 0, 15).getTimezoneOffset()).toBe(0);
    expect(new Date(2026, 6, 15).getTimezoneOffset()).toBe(-60);
  });
});

describe('formats', () => {
  it.each([
    [undefined, '—'],
    [null, '—'],
    [-1, '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—'],
    [0, '0 ms'],
    [999.4, '999 ms'],
    [1000, '1.0 s'],
    [1549, '1.5 s'],
    [59_949, '59.9 s'],
    [60_000, '1m 0s'],
    [125_000, '2m 5s'],
    [3_725_000, '62m 5s'],
  ])('formatDuration(%s) is %j', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    [undefined, '0 min'],
    [0, '0 min'],
    [-5, '0 min'],
    [400, '1 s'],
    [59_400, '59 s'],
    [60_000, '1 min'],
    [89_000, '1 min'],
    [3_570_000, '1 h'],
    [3_600_000, '1 h'],
    [3_900_000, '1 h 5 min'],
    [26 * 3_600_000, '26 h'],
  ])('formatSpan(%s) is %j', (ms, text) => {
    expect(formatSpan(ms)).toBe(text);
  });
});

describe('percentile by nearest rank', () => {
  const ten = [10, 3, 7, 1, 9, 2, 8, 4, 6, 5];
  it.each([
    [[4, 1, 3, 2], 0.5, 2],
    [ten, 0.9, 9],
    [ten, 0.5, 5],
    [[7], 0.9, 7],
    [[], 0.5, null],
    [['5', -1, Number.NaN, null, 8], 0.5, 8],
  ])('%j at %s is %s', (values, q, want) => {
    expect(percentile(values as unknown[], q)).toBe(want);
  });
});

describe('change against the previous period', () => {
  it.each([
    [15, 10, 50],
    [5, 10, -50],
    [10, 10, 0],
    [10, 0, null],
    [10, null, null],
    [null, 10, null],
    [2, 3, -33],
  ])('%s against %s is %s', (current, previous, want) => {
    expect(change(current, previous)).toBe(want);
  });

  it.each<[number | null, Period, string]>([
    [0, '7', 'Same as previous 7 days'],
    [12, '7', '▲ 12% vs previous 7 days'],
    [-5, '30', '▼ 5% vs previous 30 days'],
    [null, '7', 'Counted once per dictation'],
    [40, 'all', 'Counted once per dictation'],
  ])('tile line for %s over %s', (percent, period, line) => {
    expect(changeLine(percent, period, 'Counted once per dictation')).toBe(line);
  });
});

describe('jobs of a recording', () => {
  const older = job({ id: 'a', created: 1000, text: 'one two three' });
  const newer = job({ id: 'b', created: 5000, text: 'four five' });

  it('counts a recording with two succeeded jobs once, from the newer job', () => {
    const r = recording('r1', local(2026, 3, 20), 60_000);
    const t = totals([r], saved({ r1: [newer, older] }));
    expect(t).toMatchObject({ recordings: 1, transcribed: 1, words: 2, speakingMs: 60_000, wordsPerMinute: 2 });
    expect(totals([r], saved({ r1: [older, newer] })).words).toBe(2);
  });

  it('lists each job once, the later copy of a repeated id, newest first', () => {
    const stale = job({ id: 'b', created: 5000, updated: 5500, state: 'transcribing' });
    const jobs = jobsOfRecording({ job: stale, history: [older, newer] });
    expect(jobs.map((j) => [j.id, j.status.state])).toEqual([
      ['b', 'succeeded'],
      ['a', 'succeeded'],
    ]);
  });

  it.each([
    ['succeeded without cleanup', job({ id: 'x', created: 1000, updated: 3500 }), 2500],
    ['failed', job({ id: 'x', created: 1000, updated: 1800, state: 'failed' }), 800],
    ['succeeded with cleanup', job({ id: 'x', created: 1000, updated: 3500, cleanup: 'succeeded' }), null],
    ['still transcribing', job({ id: 'x', created: 1000, updated: 3500, state: 'transcribing' }), null],
    ['updated before created', job({ id: 'x', created: 5000, updated: 3500 }), null],
  ])('job time of a job %s', (_name, j, want) => {
    expect(jobTime(j)).toBe(want);
  });

  it.each([
    ['Transcribed', { r: [job({ id: 'f', created: 1, state: 'failed' }), job({ id: 's', created: 2 })] }],
    ['Failed', { r: [job({ id: 'f', created: 1, state: 'failed' })] }],
    ['In progress', { r: [job({ id: 'q', created: 1, state: 'queued' })] }],
    ['Saved audio', {}],
  ])('status %s', (status, entries) => {
    expect(recordingStatus(saved(entries).get('r'))).toBe(status);
  });
});

describe('periods by local midnight', () => {
  it('starts a 7-day period that spans the spring change at local midnight', () => {
    const now = local(2026, 3, 31, 9);
    const inside = recording('in', new Date(Date.UTC(2026, 2, 25, 0, 30)));
    const before = recording('out', new Date(Date.UTC(2026, 2, 24, 23, 30)));
    expect(periodRecordings([before, inside], '7', now).map((r) => r.id)).toEqual(['in']);
    expect(previousRecordings([before, inside], '7', now)!.map((r) => r.id)).toEqual(['out']);
  });

  it('starts a 7-day period that spans the autumn change at local midnight, not 6 × 24 h before', () => {
    const now = local(2026, 10, 27, 9);
    // 21 October 00:00 in London is 20 October 23:00 UTC.
    const inside = recording('in', new Date(Date.UTC(2026, 9, 20, 23, 30)));
    const before = recording('out', new Date(Date.UTC(2026, 9, 20, 22, 30)));
    expect(periodRecordings([before, inside], '7', now).map((r) => r.id)).toEqual(['in']);
  });

  it('takes every recording once, newest first, for all history, with no previous period', () => {
    const a = recording('a', local(2020, 1, 1));
    const b = recording('b', local(2026, 3, 1));
    expect(periodRecordings([a, b, a], 'all', local(2026, 3, 2)).map((r) => r.id)).toEqual(['b', 'a']);
    expect(previousRecordings([a, b], 'all', local(2026, 3, 2))).toBeNull();
  });

  it('draws 7 chart days for 7 and 30 for the other periods, each a local day', () => {
    const now = local(2026, 3, 31, 9);
    const r = recording('r', local(2026, 3, 29, 0, 30), 2000);
    const days = chartDays([r], saved({ r: [job({ id: 'j', created: 1, text: 'a b c' })] }), '7', now);
    expect(days.map((d) => d.date.getDate())).toEqual([25, 26, 27, 28, 29, 30, 31]);
    expect(days.every((d) => d.date.getHours() === 0)).toBe(true);
    expect(days[4]).toMatchObject({ words: 3, dictations: 1, durationMs: 2000 });
    expect(chartDays([], new Map(), 'all', now)).toHaveLength(30);
  });
});

describe('streaks', () => {
  const now = local(2026, 3, 30, 8);
  const on = (...days: [number, number][]) => days.map(([m, d], i) => recording(`r${i}`, local(2026, m, d, 10)));

  it.each([
    ['a streak that ended yesterday still counts today', on([3, 29], [3, 28], [3, 27]), 3, 3],
    ['today extends it', on([3, 30], [3, 29], [3, 28], [3, 27]), 4, 4],
    ['a gap two days ago ends it', on([3, 28], [3, 27]), 0, 2],
    ['the longest run lies earlier', on([3, 29], [3, 10], [3, 11], [3, 12], [3, 13]), 1, 4],
    ['two recordings on one day are one day', [...on([3, 29]), recording('x', local(2026, 3, 29, 23))], 1, 1],
    ['nothing', [], 0, 0],
  ])('%s', (_name, list, current, longest) => {
    expect(streaks(list, now)).toEqual({ current, longest });
  });
});

describe('charts', () => {
  it.each([
    [0, 1],
    [1, 1],
    [3, 5],
    [7, 10],
    [10, 10],
    [11, 20],
    [21, 25],
    [26, 50],
    [250, 250],
    [730, 1000],
    [1000, 1000],
    [1001, 2000],
  ])('the axis top for %s is %s', (largest, top) => {
    expect(axisTop(largest)).toBe(top);
  });

  it('draws a sparkline only for two values with one above 0', () => {
    expect(sparklinePoints([5])).toBeNull();
    expect(sparklinePoints([0, 0, 0])).toBeNull();
    expect(sparklinePoints([0, 10, 5])).toEqual([
      { x: 0, y: 29 },
      { x: 48, y: 3 },
      { x: 96, y: 16 },
    ]);
  });

  it('shares words by language, most first, over recordings with words', () => {
    const list = [recording('a', local(2026, 3, 1), 1, 'he'), recording('b', local(2026, 3, 1), 1, 'mixed'), recording('c', local(2026, 3, 1), 1, 'en')];
    const jobs = saved({
      a: [job({ id: 'a', created: 1, text: 'שלום עולם גדול' })],
      b: [job({ id: 'b', created: 1, text: 'hello עולם' })],
      c: [job({ id: 'c', created: 1, state: 'failed' })],
    });
    expect(languageShares(list, jobs)).toEqual([
      { language: 'he', words: 3, share: 60 },
      { language: 'mixed', words: 2, share: 40 },
    ]);
  });

  it('grids words by local weekday from Monday and hour, naming the first busiest cell', () => {
    // Sunday 29 March 2026 at 23:30 in London, the day the clocks went forward.
    const list = [recording('a', local(2026, 3, 29, 23, 30)), recording('b', local(2026, 3, 30, 9)), recording('c', local(2026, 3, 31, 9))];
    const jobs = saved({
      a: [job({ id: 'a', created: 1, text: 'one two' })],
      b: [job({ id: 'b', created: 1, text: 'one two' })],
      c: [job({ id: 'c', created: 1, text: 'one' })],
    });
    const grid = hourGrid(list, jobs);
    expect(grid.cells[6]![23]).toBe(2);
    expect(grid.cells[0]![9]).toBe(2);
    expect(grid.busiest).toEqual({ weekday: 0, hour: 9, words: 2 });
  });

  it('picks the busiest day by words, then dictations, then recency, and the longest dictation', () => {
    const list = [
      recording('a', local(2026, 3, 20), 5000),
      recording('b', local(2026, 3, 21, 9), 1000),
      recording('c', local(2026, 3, 21, 10), 5000),
      recording('d', local(2026, 3, 22), 4000),
    ];
    const jobs = saved({
      a: [job({ id: 'a', created: 1, text: 'w w w' })],
      b: [job({ id: 'b', created: 1, text: 'w' })],
      c: [job({ id: 'c', created: 1, text: 'w w' })],
      d: [job({ id: 'd', created: 1, text: 'w w w' })],
    });
    const h = highlights(list, jobs);
    expect(h.busiestDay).toMatchObject({ words: 3, dictations: 2 });
    expect(h.busiestDay!.date.getDate()).toBe(21);
    expect(h.longest!.id).toBe('c');
    expect(highlights([], new Map())).toEqual({ busiestDay: null, longest: null });
  });
});

describe('tiles', () => {
  it.each([
    [null, 40],
    ['', 40],
    ['55', 55],
    ['10', 10],
    ['200', 200],
    ['9', 40],
    ['201', 40],
    ['fast', 40],
  ])('typing speed stored as %j reads %s', (stored, wpm) => {
    expect(readTypingWpm(stored)).toBe(wpm);
  });

  it('saves the typing time less the speaking time, never below 0', () => {
    expect(timeSavedMs(400, 40, 120_000)).toBe(480_000);
    expect(timeSavedMs(10, 40, 120_000)).toBe(0);
    expect(timeSavedMs(400, null, 0)).toBe(0);
  });

  it('has no pace without a timed transcribed recording', () => {
    const r = recording('r', local(2026, 3, 1));
    expect(totals([r], saved({ r: [job({ id: 'j', created: 1, text: 'a b' })] }))).toMatchObject({ words: 2, wordsPerMinute: null });
  });
});

describe('the dictation table', () => {
  it('gives 16 recordings two pages and shows page 1 when going back to 7 days with 3', () => {
    expect(pageCount(16)).toBe(2);
    expect(pageCount(15)).toBe(1);
    expect(pageCount(0)).toBe(1);
    let state = tablePage({ period: '30', page: 1 }, '30', 16);
    expect(state.page).toBe(1);
    state = tablePage(state, '7', 3);
    expect(state).toEqual({ period: '7', page: 0 });
  });

  it('keeps the page within the pages when the list shrinks', () => {
    expect(tablePage({ period: 'all', page: 3 }, 'all', 31).page).toBe(2);
    expect(tablePage({ period: 'all', page: 1 }, 'all', 4).page).toBe(0);
  });
});
