// Small builders for the statistics tests: jobs, recordings and processing attempts as the API and
// the job tracker hand them over.
import type { Job } from '../jobs/job';
import { readProcessingAttempt, type ProcessingAttempt } from './attempts';
import type { SavedJobs, StatRecording } from './figures';

export interface JobSpec {
  id: string;
  created: number;
  updated?: number;
  state?: Job['status']['state'];
  text?: string;
  cleanup?: string;
  provider?: string;
  model?: string;
}

export function job(spec: JobSpec): Job {
  const state = spec.state ?? 'succeeded';
  const status: Job['status'] =
    state === 'succeeded'
      ? { state, result: { transcript: { raw_text: spec.text ?? '' }, cleanup: { state: spec.cleanup ?? 'off' } } }
      : { state };
  return {
    id: spec.id,
    created_at_ms: spec.created,
    updated_at_ms: spec.updated ?? spec.created + 1000,
    status,
    request: {
      recording_id: 'r',
      idempotency_key: spec.id,
      options: { selection: { provider: spec.provider ?? 'local', model: spec.model ?? 'small' } },
    },
  } as Job;
}

export function recording(id: string, createdAt: Date, duration?: number, language: StatRecording['language'] = 'en'): StatRecording {
  return duration === undefined ? { id, createdAt, language } : { id, createdAt, duration, language };
}

export function saved(entries: Record<string, Job[]>): Map<string, SavedJobs> {
  const out = new Map<string, SavedJobs>();
  for (const [id, jobs] of Object.entries(entries)) {
    const [current, ...history] = [...jobs].reverse();
    out.set(id, current === undefined ? { history: [] } : { job: current, history: history.reverse() });
  }
  return out;
}

export interface AttemptSpec {
  id: string;
  job: string;
  state?: string;
  kind?: string;
  text_model?: string;
  fallback_model?: string;
  diagnostics?: Record<string, unknown> | null;
}

const ref = (id: string | undefined) => {
  if (id === undefined) return null;
  const [provider, model] = id.split('/');
  return { provider, model };
};

export function attempt(spec: AttemptSpec): ProcessingAttempt {
  const read = readProcessingAttempt({
    id: spec.id,
    job_id: spec.job,
    state: { state: spec.state ?? 'succeeded' },
    profile: { kind: spec.kind ?? 'super', name: 'Super', text_model: ref(spec.text_model), fallback_model: ref(spec.fallback_model) },
    ...(spec.diagnostics === null ? {} : { diagnostics: spec.diagnostics ?? {} }),
  });
  if (read === null) throw new Error('bad attempt fixture');
  return read;
}
