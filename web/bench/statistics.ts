// The Statistics tab's computation over 10,000 recordings (two jobs and one attempt each), for
// each period the tab offers.
import { computeStatistics } from '../src/statistics/compute';
import { largeHistory } from '../src/statistics/fixtures';
import type { Bench } from './measure';

export const bench: Bench<ReturnType<typeof largeHistory>> = {
  name: 'statistics over 10,000 recordings',
  runs: 20,
  prepare: () => largeHistory(10_000, new Date(2026, 5, 30, 12)),
  cases: {
    '7 days': (inputs) => void computeStatistics({ ...inputs, period: '7' }),
    '30 days': (inputs) => void computeStatistics({ ...inputs, period: '30' }),
    all: (inputs) => void computeStatistics({ ...inputs, period: 'all' }),
  },
};
