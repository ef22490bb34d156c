// The whole tab over a large history: 10,000 recordings with two jobs each and 10,000 attempts.
// Prints the time; the bound only catches a figure gone quadratic (the machine may be shared).
import { describe, expect, it } from 'vitest';
import { computeStatistics } from './compute';
import { attempt, job, recording, saved } from './fixtures';

describe('computeStatistics over a large history', () => {
  it('computes every figure in well under five seconds', { timeout: 120_000 }, () => {
    const now = new Date(2026, 5, 30, 12);
    const recs = [];
    const jobs: Record<string, ReturnType<typeof job>[]> = {};
    const attempts = new Map<string, ReturnType<typeof attempt>[]>();
    for (let i = 0; i < 10_000; i += 1) {
      const at = new Date(now.getTime() - i * 3_000_000);
      recs.push(recording(`r${i}`, at, 20_000 + (i % 7) * 1000, i % 3 === 0 ? 'he' : 'en'));
      jobs[`r${i}`] = [
        job({ id: `f${i}`, created: at.getTime(), state: 'failed', provider: 'cloud', model: `m${i % 3}` }),
        job({ id: `s${i}`, created: at.getTime() + 5000, text: 'one two three four five six seven eight', model: `m${i % 4}` }),
      ];
      attempts.set(`s${i}`, [attempt({ id: `a${i}`, job: `s${i}`, text_model: `p/t${i % 5}`, diagnostics: { processing_ms: 300 + (i % 40) * 100, served_by: `h${i % 3}` } })]);
    }
    const inputs = { recordings: recs, saved: saved(jobs), attempts, typingWpm: 40, now };
    const started = performance.now();
    for (const period of ['7', '30', 'all'] as const) computeStatistics({ ...inputs, period });
    const all = computeStatistics({ ...inputs, period: 'all' });
    const ms = performance.now() - started;
    console.log(`statistics over 10,000 recordings: ${(ms / 4).toFixed(1)} ms per computation`);
    expect(all.totals.recordings).toBe(10_000);
    expect(all.supers).toHaveLength(10_000);
    expect(ms / 4).toBeLessThan(5000);
  });
});
