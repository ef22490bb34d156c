// What a running job's recovery record says about its progress, and the label the page shows.
import { isRecord } from '../bridge/api';
import type { Job } from '../jobs/job';
import type { Progress } from './message';

export function jobProgress(job: Job): Progress | null {
  const recovery = job.recovery;
  if (!isRecord(recovery)) return null;
  if (recovery.waiting_for_capacity === true) return 'waiting_for_capacity';
  const started = typeof recovery.attempts_started === 'number' ? recovery.attempts_started : 0;
  // A running job's own attempt is not a retry.
  const retries = job.status.state === 'queued' ? started : started - 1;
  if (retries >= 2) return 'retrying_2';
  if (retries === 1) return 'retrying_1';
  return null;
}

export function progressLabel(job: Job): string {
  switch (jobProgress(job)) {
    case 'waiting_for_capacity':
      return 'Waiting for processing capacity…';
    case 'retrying_1':
      return 'Retrying transcription automatically · 1 of 2…';
    case 'retrying_2':
      return 'Retrying transcription automatically · 2 of 2…';
    default:
      return job.status.state === 'queued' ? 'Transcription queued…' : 'Transcribing…';
  }
}
