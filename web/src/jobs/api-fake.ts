// An in-memory local API and attempt store for tests: jobs are made once per idempotency key, as
// the API does, and the test moves them through their states.
import type { Attempt, Job, JobState, TranscriptionRequest } from './job';
import type { JobTrackerDeps } from './tracker';

let counter = 0;
export function testUuid(): string {
  counter++;
  return `00000000-0000-4000-8000-${counter.toString(16).padStart(12, '0')}`;
}

export class FakeJobApi {
  readonly jobs = new Map<string, Job>();
  readonly submitted: TranscriptionRequest[] = [];
  readonly canceledRetries: string[] = [];
  readonly stored = new Map<string, Attempt>();
  readonly uploads: string[] = [];
  failSave = false;
  failSubmit = false;
  private time = 1_000;

  constructor(private readonly onJob: (job: Job) => void = () => undefined) {}

  deps(extra: Partial<JobTrackerDeps> = {}): JobTrackerDeps {
    return {
      load: async () => [...this.stored.values()].map((a) => structuredClone(a)),
      save: async (attempt) => {
        if (this.failSave) throw new Error('Could not save the transcription request in this browser. Audio has not been deleted.');
        this.stored.set(attempt.id, structuredClone(attempt));
      },
      forget: async (id) => {
        this.stored.delete(id);
      },
      upload: async (recording) => {
        this.uploads.push(recording.id);
      },
      submit: async (request) => {
        if (this.failSubmit) throw new Error('Request failed (503). Saved audio is still available.');
        this.submitted.push(structuredClone(request));
        const existing = [...this.jobs.values()].find((j) => j.request.idempotency_key === request.idempotency_key);
        if (existing !== undefined) return structuredClone(existing);
        const job: Job = {
          id: testUuid(),
          request: structuredClone(request),
          created_at_ms: this.time,
          updated_at_ms: this.time,
          status: { state: 'queued' },
          recovery: { attempts_started: 0, next_retry_at_ms: null, waiting_for_capacity: false, canceled: false, failures: [] },
        };
        this.jobs.set(job.id, job);
        return structuredClone(job);
      },
      get: async (id) => {
        const job = this.jobs.get(id);
        if (job === undefined) throw new Error('Job not found.');
        return structuredClone(job);
      },
      cancelRetries: async (id) => {
        const job = this.jobs.get(id);
        if (job === undefined) throw new Error('Job not found.');
        this.canceledRetries.push(id);
        job.recovery = { ...job.recovery, canceled: true };
        return structuredClone(job);
      },
      ...extra,
    };
  }

  jobFor(recordingId: string): Job {
    const job = [...this.jobs.values()].reverse().find((j) => j.request.recording_id === recordingId);
    if (job === undefined) throw new Error(`no job for ${recordingId}`);
    return job;
  }

  // Moves the job on and tells the page as the shell's job event would.
  set(jobId: string, state: JobState, detail: { raw?: string; code?: string } = {}): Job {
    const job = this.jobs.get(jobId);
    if (job === undefined) throw new Error(`no job ${jobId}`);
    this.time += 10;
    job.updated_at_ms = this.time;
    if (state === 'succeeded') {
      job.status = {
        state,
        result: {
          transcript: { raw_text: detail.raw ?? 'hello world', input_language: 'en', selection: job.request.options.selection, execution_location: 'cloud' },
          cleanup: { state: 'off' },
        },
      };
    } else if (state === 'failed') {
      job.status = { state, error: { code: detail.code ?? 'provider_timeout', message: 'The provider did not answer in time.' } };
    } else {
      job.status = { state };
    }
    if (state === 'transcribing' && job.recovery) job.recovery.attempts_started = (job.recovery.attempts_started ?? 0) + 1;
    this.onJob(structuredClone(job));
    return structuredClone(job);
  }
}
