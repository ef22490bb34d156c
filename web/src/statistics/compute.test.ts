// The whole tab over a few recordings whose figures are worked out by hand. Its time over 10,000
// recordings is measured by `npm run bench -- statistics`.
import { describe, expect, it } from 'vitest';
import { computeStatistics } from './compute';
import { largeHistory } from './fixtures';

describe('computeStatistics', () => {
  it('adds up six recordings of eight words, each after one failed job', () => {
    // Recordings 50 minutes apart on one day, of 20 to 25 seconds; the first and the fourth in Hebrew.
    const all = computeStatistics({ ...largeHistory(6, new Date(2026, 5, 30, 12)), period: 'all' });
    expect(all.totals).toEqual({ recordings: 6, transcribed: 6, words: 48, speakingMs: 135_000, wordsPerMinute: 21, durationMs: 135_000 });
    // 48 words typed at 40 a minute take 72 s, less than the 135 s spoken.
    expect(all.savedMs).toBe(0);
    expect(all.languages).toEqual([
      { language: 'en', words: 32, share: 67 },
      { language: 'he', words: 16, share: 33 },
    ]);
    expect(all.reliability).toMatchObject({ succeeded: 6, failed: 6, inProgress: 0, transcribed: 6, recordings: 6 });
    expect(all.supers).toHaveLength(6);
    expect(all.streaks).toEqual({ current: 1, longest: 1 });
  });
});
