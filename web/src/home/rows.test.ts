import { describe, expect, it } from 'vitest';
import type { Attempt } from '../jobs/job';
import { job, mode, recording } from './fixtures';
import { buildRows, rowIndex, successfulJob, type RowInputs } from './rows';
import { LOADING_RESULT } from './mode-result';

describe('successfulJob', () => {
  const ok1 = job('ok1', 'succeeded', { created: 10, updated: 11 });
  const ok2 = job('ok2', 'succeeded', { created: 20, updated: 21 });
  const tie = job('tie', 'succeeded', { created: 20, updated: 30 });
  const failed = job('f', 'failed', { created: 40 });
  it.each([
    ['no jobs', null, [], null],
    ['the newest failed, an earlier succeeded', failed, [ok1], 'ok1'],
    ['the one made last', ok1, [ok2], 'ok2'],
    ['a tie goes to the one updated last', ok2, [tie], 'tie'],
    ['only failures', failed, [job('g', 'failed')], null],
  ] as const)('%s', (_name, newest, history, id) => {
    expect(successfulJob(newest, history)?.id ?? null).toBe(id);
  });
});

describe('buildRows', () => {
  const ok = job('ok', 'succeeded', { raw: 'hi' });
  const attempt = (id: string, j = ok): Attempt => ({ id, request: j.request, job: j, history: [] });
  const base = (extra: Partial<RowInputs> = {}): RowInputs => ({
    recordings: [recording('a', 2), recording('b', 1)],
    saved: new Map([['a', attempt('a')]]),
    working: () => false,
    modes: new Map(),
    ...extra,
  });

  it('reuses every row whose fields did not change, even from fresh recording copies', () => {
    const first = buildRows(new Map(), base());
    expect(first[0]).toMatchObject({ job: ok, successfulJob: ok, mode: LOADING_RESULT, working: false, uploadProgress: null });
    expect(first[1]).toMatchObject({ job: null, successfulJob: null, mode: LOADING_RESULT });
    const again = buildRows(rowIndex(first), base());
    expect(again[0]).toBe(first[0]);
    expect(again[1]).toBe(first[1]);
  });

  it.each([
    ['a mode result arrives', { modes: new Map([['ok', mode('succeeded', { text: 'Hi.' })]]) }, [false, true]],
    ['a row starts working', { working: (id: string) => id === 'b' }, [true, false]],
    ['an upload progress sentence', { uploadProgress: new Map([['b', 'Uploading…']]) }, [true, false]],
    ['a recording is marked downloaded', { recordings: [recording('a', 2), { ...recording('b', 1), downloaded: true }] }, [true, false]],
    ['a newer job', { saved: new Map([['a', attempt('a', job('ok', 'succeeded', { raw: 'hi', updated: 9 }))]]) }, [false, true]],
  ] as const)('only the changed row is new when %s', (_name, change, sameAsBefore) => {
    const first = buildRows(new Map(), base());
    const next = buildRows(rowIndex(first), base(change as Partial<RowInputs>));
    expect(next.map((r, i) => r === first[i])).toEqual(sameAsBefore);
  });
});
