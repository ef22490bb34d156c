// The whole tab over a large history: 10,000 recordings with two jobs each and 10,000 attempts.
// Its time is measured by `npm run bench -- statistics`; here only that nothing is lost on the way.
import { describe, expect, it } from 'vitest';
import { computeStatistics } from './compute';
import { largeHistory } from './fixtures';

describe('computeStatistics over a large history', () => {
  it('counts every recording and every dictation of 10,000', { timeout: 120_000 }, () => {
    const all = computeStatistics({ ...largeHistory(10_000, new Date(2026, 5, 30, 12)), period: 'all' });
    expect(all.totals.recordings).toBe(10_000);
    expect(all.supers).toHaveLength(10_000);
  });
});
