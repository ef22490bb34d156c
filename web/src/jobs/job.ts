// The transcription job and attempt records as the page reads them. Readers check what the page
// uses and keep every other field as it came, so a job the page hands back is the job it got.
import { isRecord } from '../bridge/api';
import type { Job, JobRecovery, TranscriptionRequest } from '../bridge/ipc.generated';
import { readJob, readRequest } from '../bridge/records';

export type { Job, JobRecovery, TranscriptionRequest };
export { readJob, readRequest };
export type JobState = Job['status']['state'];

export interface Attempt {
  id: string;
  request: TranscriptionRequest;
  job?: Job;
  history: Job[];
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
