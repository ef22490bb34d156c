process.env.TZ = 'Europe/London';

import { describe, expect, it } from 'vitest';
import { readProcessingList } from './attempts';
import { formatDuration } from './figures';
import { attempt, job, recording, saved } from './fixtures';
import {
  dailyModelColumns,
  hostsOf,
  modelCalls,
  polishedShare,
  reliability,
  speechModelGroups,
  suggestions,
  superAttempts,
  superFacts,
  textModelGroups,
  textScale,
  trackShare,
} from './models';
import { chartDays } from './figures';

const at = new Date(2026, 2, 20, 12);

// Five successful edits of one model with the given processing times (and hosts, when named).
function edits(model: string, times: number[], extra: (i: number) => Record<string, unknown> = () => ({})) {
  return times.map((ms, i) => attempt({ id: `${model}-${i}`, job: `j${i}`, text_model: model, diagnostics: { processing_ms: ms, ...extra(i) } }));
}

describe('speech models', () => {
  const list = [recording('a', at), recording('b', at)];
  const jobs = saved({
    a: [
      job({ id: 'a1', created: 0, updated: 900, state: 'failed', provider: 'cloud', model: 'fast' }),
      job({ id: 'a2', created: 1000, updated: 2000, provider: 'cloud', model: 'fast' }),
    ],
    b: [job({ id: 'b1', created: 0, updated: 4000, cleanup: 'succeeded' }), job({ id: 'b2', created: 5000, state: 'queued' })],
  });

  it('counts a succeeded job with cleanup for reliability but gives it no job time', () => {
    const groups = speechModelGroups(list, jobs);
    expect(groups.map((g) => [g.key, g.jobs, g.median, g.p90, g.rate])).toEqual([
      ['cloud/fast', 2, 1000, 1000, 50],
      ['local/small', 2, null, null, 100],
    ]);
    expect(reliability(list, jobs)).toEqual({ succeeded: 2, failed: 1, inProgress: 1, rate: 67, transcribed: 2, recordings: 2 });
  });
});

describe('model calls of an attempt', () => {
  it.each([
    ['its own calls, timed only when they succeeded without a reused draft',
      { diagnostics: { model_attempts: [{ selection: { provider: 'p', model: 'a' }, state: 'timed_out', elapsed_ms: 9000 }, { selection: { provider: 'p', model: 'b' }, state: 'succeeded', elapsed_ms: 700 }] } },
      [['p/a', 'timed_out', null], ['p/b', 'succeeded', 700]]],
    ['a reused draft keeps no time', { diagnostics: { reused_draft: true, processing_ms: 400 } }, [['p/main', 'succeeded', null]]],
    ['the original used counts as a failed call', { diagnostics: { original_used: true, processing_ms: 400 } }, [['p/main', 'failed', null]]],
    ['the fallback runs when used', { fallback_model: 'p/back', diagnostics: { fallback_used: true, processing_ms: 400 } }, [['p/back', 'succeeded', 400]]],
    ['the selected model wins', { diagnostics: { selected_model: { provider: 'q', model: 'x' }, fallback_used: true, processing_ms: 5 } }, [['q/x', 'succeeded', 5]]],
    ['an invalid time is missing, not 0', { diagnostics: { processing_ms: -3 } }, [['p/main', 'succeeded', null]]],
    ['no diagnostics', { diagnostics: null, state: 'failed' }, [['p/main', 'failed', null]]],
  ])('%s', (_name, shape, want) => {
    const a = attempt({ id: 'x', job: 'j', text_model: 'p/main', ...(shape as object) });
    expect(modelCalls(a).map((c) => [c.model ? `${c.model.provider}/${c.model.model}` : '', c.state, c.time])).toEqual(want);
  });
});

describe('text model groups', () => {
  it('shows a group whose calls all failed with no times', () => {
    const failed = [1, 2, 3].map((i) => attempt({ id: `f${i}`, job: 'j', state: 'failed', text_model: 'p/bad' }));
    const [g] = textModelGroups(failed);
    expect(g).toMatchObject({ key: 'p/bad', calls: 3, succeeded: 0, failed: 3, times: [], median: null, p90: null, rate: 0 });
  });

  it('sorts groups by calls then key and gives the fourth and later groups one shared colour', () => {
    const list = [
      ...edits('p/e', [1]),
      ...edits('p/d', [1, 1]),
      ...edits('p/c', [1, 1]),
      ...edits('p/b', [1, 1, 1]),
      ...edits('p/a', [1, 1, 1, 1]),
    ];
    expect(textModelGroups(list).map((g) => [g.key, g.series])).toEqual([
      ['p/a', 1],
      ['p/b', 2],
      ['p/c', 3],
      ['p/d', 4],
      ['p/e', 4],
    ]);
  });

  it.each([
    ['caps the scale at 10,000 ms and puts a 12 s tail at the end of the track', [800, 1200, 12_000], 10_000],
    ['keeps at least 3,200 ms', [500], 3200],
    ['takes the largest 90th percentile times 1.1 between the bounds', [4000], 4400],
  ])('%s', (_name, tails, scale) => {
    const groups = textModelGroups(tails.flatMap((ms, i) => edits(`p/m${i}`, [ms])));
    expect(textScale(groups)).toBeCloseTo(scale);
    expect(trackShare(Math.max(...tails), textScale(groups))).toBeLessThanOrEqual(1);
  });

  it('lists hosts of a group by edits with their median, without unnamed hosts', () => {
    const list = edits('p/m', [100, 200, 300, 900, 50], (i) => ({ served_by: ['east', 'east', 'east', 'west', ''][i] }));
    expect(hostsOf(list, 'p/m')).toEqual([
      { name: 'east', edits: 3, median: 200 },
      { name: 'west', edits: 1, median: 900 },
    ]);
  });
});

describe('suggestions', () => {
  const slow = [500, 800, 1000, 1200, 3000];

  it('suggests a fallback for a slow tail of 3,000 ms over 5 edits', () => {
    const out = suggestions(textModelGroups(edits('p/m', slow)), edits('p/m', slow), formatDuration);
    expect(out).toEqual([
      { kind: 'slow-tail', text: 'One in ten m edits took over 3.0 s. A fallback model for this mode would answer while a slow one is still working.' },
    ]);
  });

  it('does not suggest it after one fallback use', () => {
    const list = [...edits('p/m', slow), attempt({ id: 'fb', job: 'j9', text_model: 'p/m', fallback_model: 'p/z', diagnostics: { fallback_used: true, processing_ms: 100 } })];
    expect(suggestions(textModelGroups(list), list, formatDuration).filter((s) => s.kind === 'slow-tail')).toEqual([]);
  });

  it('does not suggest it over 4 edits', () => {
    const list = edits('p/m', slow.slice(1));
    expect(suggestions(textModelGroups(list), list, formatDuration)).toEqual([]);
  });

  it('compares hosts with at least 3 edits only', () => {
    const hosts = ['a', 'a', 'a', 'b', 'b', 'b', 'c', 'c'];
    const times = [100, 100, 100, 200, 200, 200, 5000, 5000];
    const list = edits('p/m', times, (i) => ({ served_by: hosts[i] }));
    expect(suggestions(textModelGroups(list), list, formatDuration).filter((s) => s.kind === 'hosts')).toEqual([
      { kind: 'hosts', text: 'm took 200 ms on b and 100 ms on a. In Manage custom models you can pin a or avoid b.' },
    ]);
    const few = list.slice(0, 5);
    expect(suggestions(textModelGroups(few), few, formatDuration)).toEqual([]);
  });

  it('suggests switching to the fallback when it was needed often', () => {
    const list = [1, 2, 3].map((i) =>
      attempt({ id: `f${i}`, job: 'j', text_model: 'p/m', fallback_model: 'p/z', diagnostics: { fallback_used: true, model_attempts: [{ selection: { provider: 'p', model: 'm' }, state: 'failed' }, { selection: { provider: 'p', model: 'z' }, state: 'succeeded', elapsed_ms: 300 }] } }),
    );
    expect(suggestions(textModelGroups(list), list, formatDuration)).toEqual([
      { kind: 'fallback', text: "m needed its fallback in 3 of 3 edits. Consider making the fallback the mode's model." },
    ]);
  });
});

describe('Super facts and daily use', () => {
  const list = [
    attempt({ id: '1', job: 'j1', text_model: 'p/m', diagnostics: { processing_ms: 100, input_tokens: 10, output_tokens: 5, reused_draft: true } }),
    attempt({ id: '2', job: 'j1', text_model: 'p/m', diagnostics: { original_used: true, delivery: { pasted: false, copied: true, stop_to_delivery_ms: 300 } } }),
    attempt({ id: '3', job: 'j2', text_model: 'p/m', state: 'pending' }),
    attempt({ id: '4', job: 'j2', text_model: 'p/m', state: 'timed_out' }),
    attempt({ id: '5', job: 'j2', text_model: 'p/m', diagnostics: null }),
  ];

  it('counts edits, the original, tokens and deliveries, skipping what was not measured', () => {
    expect(superFacts(list)).toEqual({
      successfulEdits: 2,
      originalUsed: 1,
      failed: 1,
      pending: 1,
      reused: 1,
      editsWithDiagnostics: 1,
      inputTokens: 10,
      outputTokens: 5,
      editsWithUsage: 1,
      originalDelivered: { pasted: 0, copied: 1, typicalMs: 300 },
    });
    expect(polishedShare(list, 4)).toBe(50);
    expect(superFacts([]).inputTokens).toBeNull();
  });

  it('keeps only Super attempts of the given jobs, each once', () => {
    const other = attempt({ id: '9', job: 'j1', kind: 'cleanup' });
    const map = new Map([['j1', [list[0]!, list[0]!, other]], ['j3', [list[2]!]]]);
    expect(superAttempts(['j1'], map).map((a) => a.id)).toEqual(['1']);
  });

  it('stacks model calls per chart day of the recording', () => {
    const now = new Date(2026, 2, 31, 9);
    const recs = [recording('a', new Date(2026, 2, 30, 10)), recording('b', new Date(2026, 2, 31, 8))];
    const jobs = saved({ a: [job({ id: 'j1', created: 1 })], b: [job({ id: 'j2', created: 1 })] });
    const days = chartDays(recs, jobs, '7', now);
    const columns = dailyModelColumns(days, recs, jobs, list, textModelGroups(list));
    expect(columns.map((c) => c.total)).toEqual([0, 0, 0, 0, 0, 2, 3]);
    expect(columns[6]!.height).toBe(1);
    expect(columns[5]!.height).toBeCloseTo(2 / 3);
  });
});

describe('reading processing lists', () => {
  it.each([
    ['not a list', { attempts: [] }, null],
    ['an attempt without a state', [{ id: 'a', job_id: 'j' }], null],
    ['an empty list', [], 0],
    ['one attempt with odd measurements', [{ id: 'a', job_id: 'j', state: { state: 'succeeded' }, diagnostics: { processing_ms: '12' } }], 1],
  ])('%s', (_name, body, length) => {
    const read = readProcessingList(body);
    expect(read === null ? null : read.length).toBe(length);
  });
});
