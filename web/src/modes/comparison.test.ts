import { describe, expect, it } from 'vitest';
import { FakeClock, settle } from '../core/clock-fake';
import {
  PREVIEW_BUSY,
  readSamples,
  runComparison,
  SAMPLE_COUNTS,
  statusLine,
  taskQueue,
  versionList,
  type PreviewAnswer,
  type RunHooks,
  type Sample,
  type Task,
} from './comparison';
import { profile } from './fixtures';
import type { ScoredResult } from './scoring';

const request = { recording_id: 'r', idempotency_key: 'k', options: {} };
const saved = (id: string, created: number, state: string) => ({
  id,
  request: { ...request, recording_id: id },
  job: { id: `job-${id}`, created_at_ms: created, status: state === 'succeeded' ? { state, result: { transcript: { raw_text: `text ${id}` } } } : { state } },
});

const samples = (n: number): Sample[] => Array.from({ length: n }, (_, i) => ({ jobId: `job-${i}`, createdAtMs: 1000 - i, rawText: `t${i}` }));

describe('setup', () => {
  it('offers the draft first, with its formatting and fast setting', () => {
    const versions = versionList(profile({ prompt_versions: [{ id: 'v1', name: 'Short', instructions: 'x', formatting: profile().formatting, fast_processing: true, created_at_ms: 5 }] }));
    expect(versions.map((v) => [v.id, v.name, v.fast_processing])).toEqual([
      ['draft', 'Current draft', false],
      ['v1', 'Short', true],
    ]);
  });

  it('keeps succeeded jobs only, newest job first', () => {
    const read = readSamples([saved('a', 10, 'succeeded'), saved('b', 30, 'failed'), saved('c', 20, 'succeeded')]);
    expect(read.map((s) => [s.jobId, s.rawText])).toEqual([
      ['job-c', 'text c'],
      ['job-a', 'text a'],
    ]);
  });

  it('3 versions and "Last 10" over 4 saved transcripts gives 12 requests', () => {
    expect(SAMPLE_COUNTS).toContain(10);
    const four = samples(4);
    const chosen = four.slice(0, 10);
    const versions = [...versionList(profile()), ...versionList(profile()).slice(0, 1), ...versionList(profile()).slice(0, 1)];
    const tasks = taskQueue(versions, chosen);
    expect(tasks).toHaveLength(12);
    expect(tasks.slice(0, 5).map((t) => t.sample.jobId)).toEqual(['job-0', 'job-1', 'job-2', 'job-3', 'job-0']);
    expect(statusLine(chosen.length, four.length, versions.length)).toBe('4 of your 4 saved transcripts, newest first. 12 requests.');
  });
});

// A preview road the test answers by hand.
function road(clock: FakeClock) {
  const calls: { task: Task; resolve: (a: PreviewAnswer) => void; reject: (e: Error) => void }[] = [];
  const results: ScoredResult[] = [];
  const failures: string[] = [];
  let done = 0;
  let closed = false;
  const hooks: RunHooks = {
    send: (task) => new Promise((resolve, reject) => calls.push({ task, resolve, reject })),
    result: (r) => results.push(r),
    failure: (m) => failures.push(m),
    done: () => (done += 1),
    closed: () => closed,
    clock,
  };
  return { calls, results, failures, hooks, done: () => done, close: () => (closed = true) };
}

const answer = (text: string): PreviewAnswer => ({ text, input_text: text, ms: 120 });

describe('run', () => {
  const tasks = taskQueue(versionList(profile()), samples(3));

  it('keeps two requests in flight and ends with every result', async () => {
    const clock = new FakeClock();
    const r = road(clock);
    const run = runComparison(tasks, r.hooks);
    await settle();
    expect(r.calls).toHaveLength(2);
    for (let i = 0; i < 3; i += 1) {
      r.calls[i]!.resolve(answer(`a${i}`));
      await settle();
    }
    await run;
    expect(r.results.map((x) => x.jobId)).toEqual(['job-0', 'job-1', 'job-2']);
    expect(r.done()).toBe(3);
  });

  it('sends a busy task again after a second, up to three times', async () => {
    const clock = new FakeClock();
    const r = road(clock);
    const run = runComparison(tasks.slice(0, 1), r.hooks);
    await settle();
    for (let refusal = 0; refusal < 3; refusal += 1) {
      r.calls[refusal]!.reject(new Error(PREVIEW_BUSY));
      await clock.advance(999);
      expect(r.calls).toHaveLength(refusal + 1);
      await clock.advance(1);
      expect(r.calls).toHaveLength(refusal + 2);
    }
    r.calls[3]!.resolve(answer('late but whole'));
    await run;
    expect(r.failures).toEqual([]);
    expect(r.results).toHaveLength(1);
  });

  it('counts the fourth busy refusal, and any other failure at once, and goes on', async () => {
    const clock = new FakeClock();
    const r = road(clock);
    const run = runComparison(taskQueue(versionList(profile()), samples(2)), r.hooks, 1);
    await settle();
    r.calls[0]!.reject(new Error('Key rejected.'));
    await settle();
    for (let i = 1; i <= 4; i += 1) {
      r.calls[i]!.reject(new Error(PREVIEW_BUSY));
      await clock.advance(1000);
    }
    await run;
    expect(r.calls).toHaveLength(5);
    expect(r.failures).toEqual(['Key rejected.', PREVIEW_BUSY]);
    expect(r.done()).toBe(2);
  });

  it('takes no task and applies no answer after closing', async () => {
    const clock = new FakeClock();
    const r = road(clock);
    const run = runComparison(tasks, r.hooks);
    await settle();
    r.close();
    r.calls[0]!.resolve(answer('late'));
    r.calls[1]!.reject(new Error(PREVIEW_BUSY));
    await clock.advance(5000);
    await run;
    expect(r.calls).toHaveLength(2);
    expect(r.results).toEqual([]);
    expect(r.failures).toEqual([]);
  });
});
