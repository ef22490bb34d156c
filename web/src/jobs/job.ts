// The transcription job and attempt records as the page reads them. Readers check what the page
// uses and keep every other field as it came, so a job the page hands back is the job it got.
import { isRecord } from '../bridge/api';

export type JobState = 'queued' | 'transcribing' | 'succeeded' | 'failed';

export interface TranscriptionRequest {
  recording_id: string;
  idempotency_key: string;
  options: Record<string, unknown>;
  retry_of_job_id?: string;
}

export interface JobRecovery {
  attempts_started?: number;
  waiting_for_capacity?: boolean;
  canceled?: boolean;
  [key: string]: unknown;
}

export interface Job {
  id: string;
  request: TranscriptionRequest;
  created_at_ms: number;
  updated_at_ms: number;
  status: { state: JobState; [key: string]: unknown };
  recovery?: JobRecovery;
  [key: string]: unknown;
}

export interface Attempt {
  id: string;
  request: TranscriptionRequest;
  job?: Job;
  history: Job[];
}

const STATES: readonly string[] = ['queued', 'transcribing', 'succeeded', 'failed'];
const count = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

export function readRequest(value: unknown): TranscriptionRequest | null {
  if (!isRecord(value) || typeof value.recording_id !== 'string' || typeof value.idempotency_key !== 'string') return null;
  if (!isRecord(value.options)) return null;
  if (value.retry_of_job_id !== undefined && value.retry_of_job_id !== null && typeof value.retry_of_job_id !== 'string') return null;
  return structuredClone(value) as unknown as TranscriptionRequest;
}

export function readJob(value: unknown): Job | null {
  if (!isRecord(value) || typeof value.id !== 'string' || readRequest(value.request) === null) return null;
  if (!count(value.created_at_ms) || !count(value.updated_at_ms)) return null;
  if (!isRecord(value.status) || typeof value.status.state !== 'string' || !STATES.includes(value.status.state)) return null;
  if (value.recovery !== undefined && value.recovery !== null && !isRecord(value.recovery)) return null;
  return structuredClone(value) as unknown as Job;
}

export function readJobOrThrow(value: unknown): Job {
  const job = readJob(value);
  if (job === null) throw new Error('Invalid job.');
  return job;
}

export function isActive(job: Job | undefined | null): boolean {
  return job?.status.state === 'queued' || job?.status.state === 'transcribing';
}

export function rawText(job: Job): string | null {
  const result = job.status.result;
  if (!isRecord(result) || !isRecord(result.transcript)) return null;
  const raw = result.transcript.raw_text;
  return typeof raw === 'string' ? raw : null;
}

export function jobErrorCode(job: Job): string | null {
  const error = job.status.error;
  return isRecord(error) && typeof error.code === 'string' ? error.code : null;
}

// A stored or restored attempt. The shell's `saved_attempts` records give their jobs without the
// request and update time; those jobs take the attempt's request and their creation time, which is
// what the job store holds for the latest job of a recording.
export function readAttempt(value: unknown): Attempt | null {
  if (!isRecord(value) || typeof value.id !== 'string') return null;
  const request = readRequest(value.request);
  if (request === null || request.recording_id !== value.id) return null;
  const complete = (j: unknown): Job | null => {
    if (!isRecord(j)) return null;
    return readJob({ request, updated_at_ms: j.created_at_ms, ...j });
  };
  let job: Job | undefined;
  if (value.job !== undefined && value.job !== null) {
    const read = complete(value.job);
    if (read === null) return null;
    job = read;
  }
  const history: Job[] = [];
  if (value.history !== undefined) {
    if (!Array.isArray(value.history)) return null;
    for (const h of value.history) {
      const read = complete(h);
      if (read === null) return null;
      history.push(read);
    }
  }
  return job === undefined ? { id: value.id, request, history } : { id: value.id, request, job, history };
}
