import { describe, expect, it } from 'vitest';
import type { NativeRecording } from '../capture/status';
import { FakeClock, settle } from '../core/clock-fake';
import { deferred, FakeShell } from '../core/shell-fake';
import { FakeJobApi } from './api-fake';
import type { Attempt, Job } from './job';
import { BACKEND_UNAVAILABLE, checkJob, JobTracker, type JobTrackerDeps } from './tracker';

const R = '0a1b2c3d-4e5f-4a6b-9c7d-8e9fa0b1c2d3';
const K1 = '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f101';
const K2 = '1e2d3c4b-5a69-4788-97a6-b5c4d3e2f102';
const OPTIONS = { selection: { provider: 'openai', model: 'gpt-4o-transcribe' }, input_language: 'en', cleanup: { mode: 'model' } };
const recording = { id: R } as NativeRecording;
const audio = async () => new Blob([]);

type Report = [string, string | null, string | undefined];

function setup(extra: Partial<JobTrackerDeps> = {}, api = new FakeJobApi()) {
  const clock = new FakeClock();
  const shell = new FakeShell();
  const reports: Report[] = [];
  const tracker = new JobTracker((id, job, error) => reports.push([id, job?.status.state ?? null, error]), api.deps({ clock, link: shell, ...extra }));
  return { clock, shell, api, tracker, reports };
}

describe('JobTracker', () => {
  it('stores the attempt before it uploads and submits, with cleanup left to delivery', async () => {
    const steps: string[] = [];
    const api = new FakeJobApi();
    const base = api.deps();
    const { tracker, reports } = setup(
      {
        save: async (a) => {
          steps.push(a.job ? 'save job' : 'save request');
          await base.save(a);
        },
        upload: async () => {
          steps.push('upload');
        },
        submit: async (r) => {
          steps.push('submit');
          return base.submit(r);
        },
      },
      api,
    );
    await tracker.initialize();
    await tracker.run(recording, OPTIONS, audio, K1);
    expect(steps).toEqual(['save request', 'upload', 'submit', 'save job']);
    expect(api.submitted).toEqual([{ recording_id: R, idempotency_key: K1, options: { ...OPTIONS, cleanup: { mode: 'off' } } }]);
    expect(reports).toEqual([[R, 'queued', undefined]]);
    expect(tracker.hasCompletedCommand(K1)).toBe(true);
    expect(tracker.busy()).toBe(true);
  });

  it('after a crash between storing and submitting, resubmits the stored request under its first key', async () => {
    const api = new FakeJobApi();
    const first = setup({ submit: () => new Promise(() => undefined) }, api);
    await first.tracker.initialize();
    void first.tracker.run(recording, OPTIONS, audio, K1);
    await settle();
    expect(api.stored.get(R)?.job).toBeUndefined();
    first.tracker.dispose();

    const second = setup({}, api);
    await second.tracker.initialize();
    await second.tracker.run(recording, null, audio, K2);
    await second.tracker.run(recording, null, audio, K2);
    expect(api.submitted.map((r) => r.idempotency_key)).toEqual([K1]);
    expect(api.jobs.size).toBe(1);
    expect(second.tracker.get(R)?.job?.request.idempotency_key).toBe(K1);
  });

  it('submits nothing for a key that already made a job or while the job is queued', async () => {
    const { api, tracker, reports } = setup();
    await tracker.initialize();
    await tracker.run(recording, OPTIONS, audio, K1);
    await tracker.run(recording, OPTIONS, audio, K2); // job still queued: refreshed
    api.set(api.jobFor(R).id, 'failed');
    await tracker.run(recording, OPTIONS, audio, K2); // the stored job was active: refreshed, now failed
    await tracker.run(recording, OPTIONS, audio, K1); // job of K1 exists
    expect(api.submitted).toHaveLength(1);
    expect(reports.map((r) => r[1])).toEqual(['queued', 'queued', 'failed', 'failed']);
  });

  it('retries a failed job under a new key, keeping the failed job in the history', async () => {
    const { api, tracker } = setup();
    await tracker.initialize();
    await tracker.run(recording, OPTIONS, audio, K1);
    const failed = api.set(api.jobFor(R).id, 'failed');
    await tracker.updateJob(failed);
    await tracker.run(recording, OPTIONS, audio, K2);
    const attempt = tracker.get(R);
    expect(attempt?.request).toMatchObject({ idempotency_key: K2, retry_of_job_id: failed.id });
    expect(attempt?.history.map((j) => [j.id, j.status.state])).toEqual([[failed.id, 'failed']]);
    expect(tracker.hasCompletedCommand(K1)).toBe(true);
  });

  it('drops job events that are older than or equal to the stored job and applies newer ones', async () => {
    const { api, shell, tracker, reports } = setup();
    await tracker.initialize();
    await tracker.run(recording, OPTIONS, audio, K1);
    const queued = structuredClone(api.jobFor(R));
    shell.emit('quillo-job-status', queued);
    const running = api.set(queued.id, 'transcribing');
    shell.emit('quillo-job-status', running);
    await settle();
    shell.emit('quillo-job-status', queued);
    await settle();
    expect(reports.map((r) => r[1])).toEqual(['queued', 'transcribing']);
    expect(tracker.get(R)?.job?.status.state).toBe('transcribing');
  });

  it('holds a job event that arrives during the submission and applies it afterwards', async () => {
    const api = new FakeJobApi();
    const base = api.deps();
    const gate = deferred<void>();
    const { shell, tracker, reports } = setup(
      {
        save: async (a) => {
          await base.save(a);
          if (a.job) await gate.promise;
        },
      },
      api,
    );
    await tracker.initialize();
    const running = tracker.run(recording, OPTIONS, audio, K1);
    await settle();
    shell.emit('quillo-job-status', api.set(api.jobFor(R).id, 'succeeded', { raw: 'hello' }));
    await settle();
    expect(reports).toEqual([]);
    gate.resolve();
    await running;
    await settle();
    expect(reports.map((r) => r[1])).toEqual(['queued', 'succeeded']);
  });

  it('cancels the automatic retries of a canceled queued job once', async () => {
    const { api, clock, tracker } = setup();
    await tracker.initialize();
    await tracker.run(recording, OPTIONS, audio, K1);
    await tracker.cancel(R);
    expect(tracker.get(R)?.job?.recovery?.canceled).toBe(true);
    // Later polls of the still queued job do not ask again.
    await clock.advance(450);
    await tracker.cancel(R);
    expect(api.canceledRetries).toEqual([api.jobFor(R).id]);
  });

  it('sets no timer while nothing runs, and polls a job from its submission to its end', async () => {
    const { api, clock, tracker, reports } = setup();
    await tracker.initialize();
    expect(clock.pending()).toBe(0);
    await tracker.run(recording, OPTIONS, audio, K1);
    expect(clock.pending()).toBe(1);
    api.set(api.jobFor(R).id, 'succeeded', { raw: 'hello' });
    await clock.advance(1000);
    expect(reports.map((r) => r[1])).toEqual(['queued', 'succeeded']);
    expect(clock.pending()).toBe(0);
  });

  it('reports a failed store write and writes it again on the next poll', async () => {
    const { api, clock, tracker, reports } = setup();
    await tracker.initialize();
    api.failSave = true;
    await tracker.run(recording, OPTIONS, audio, K1);
    expect(reports).toEqual([[R, null, BACKEND_UNAVAILABLE]]);
    expect(api.submitted).toEqual([]);
    expect(tracker.busy()).toBe(true);
    api.failSave = false;
    await clock.advance(1000);
    expect(api.stored.get(R)?.request.idempotency_key).toBe(K1);
    expect(tracker.busy()).toBe(false);
  });

  it.each([
    ['a refused submission', [R], async (api: FakeJobApi, tracker: JobTracker) => {
      api.failSubmit = true;
      await tracker.run(recording, OPTIONS, audio, K1);
    }],
    ['a failed refresh of its running job', [], async (api: FakeJobApi, tracker: JobTracker) => {
      await tracker.run(recording, OPTIONS, audio, K1);
      api.jobs.clear();
      await tracker.run(recording, OPTIONS, audio, K2);
    }],
    ['a refused submission, then a request that made a job', [], async (api: FakeJobApi, tracker: JobTracker) => {
      api.failSubmit = true;
      await tracker.run(recording, OPTIONS, audio, K1);
      api.failSubmit = false;
      await tracker.run(recording, OPTIONS, audio, K2);
    }],
    ['a refused submission, then forgetting the recording', [], async (api: FakeJobApi, tracker: JobTracker) => {
      api.failSubmit = true;
      await tracker.run(recording, OPTIONS, audio, K1);
      await tracker.forget(R);
    }],
  ])('after %s, tells which recordings have no job from their last request', async (_name, refused, steps) => {
    const { api, tracker } = setup();
    await tracker.initialize();
    await steps(api, tracker);
    expect([...tracker.refused()]).toEqual(refused.map((id) => [id, BACKEND_UNAVAILABLE]));
  });

  it('forgets an attempt in memory and in the store', async () => {
    const { api, tracker } = setup();
    await tracker.initialize();
    await tracker.run(recording, OPTIONS, audio, K1);
    await tracker.forget(R);
    expect(tracker.get(R)).toBeUndefined();
    expect(api.stored.has(R)).toBe(false);
  });
});

describe('checkJob', () => {
  const job = (over: Partial<Job> & { raw?: string }): Job => ({
    id: 'j1',
    request: { recording_id: R, idempotency_key: K1, options: {} },
    created_at_ms: 1,
    updated_at_ms: 1,
    status: over.raw === undefined ? { state: 'queued' } : { state: 'succeeded', result: { transcript: { raw_text: over.raw } } },
    ...over,
  });
  const attempt = (stored?: Job): Attempt => ({ id: R, request: { recording_id: R, idempotency_key: K1, options: {} }, history: [], ...(stored ? { job: stored } : {}) });

  it.each([
    ['another recording', attempt(), job({ request: { recording_id: 'x', idempotency_key: K1, options: {} } }), 'stale_job'],
    ['another key', attempt(), job({ request: { recording_id: R, idempotency_key: K2, options: {} } }), 'stale_job'],
    ['another job id', attempt(job({})), job({ id: 'j2' }), 'stale_job'],
    ['success without text', attempt(), job({ status: { state: 'succeeded', result: {} } }), 'stale_job'],
    ['a changed transcript', attempt(job({ raw: 'a' })), job({ raw: 'b' }), 'raw_changed'],
    ['a succeeded job going back', attempt(job({ raw: 'a' })), job({}), 'raw_changed'],
  ])('refuses %s', (_name, a, j, code) => {
    expect(() => checkJob(a, j)).toThrow(code);
  });

  it('accepts the same transcript again', () => {
    expect(checkJob(attempt(job({ raw: 'a' })), job({ raw: 'a', updated_at_ms: 5 })).updated_at_ms).toBe(5);
  });
});
