// Small builders for the statistics tests: jobs, recordings and processing attempts as the API and
// the job tracker hand them over.
import type { Job } from '../jobs/job';
import { readProcessingAttempt, type ProcessingAttempt } from './attempts';
import type { SavedJobs, StatRecording } from './figures';

export interface JobShape {
  id: string;
  created: number;
  updated?: number;
  state?: Job['status']['state'];
  text?: string;
  cleanup?: string;
  provider?: string;
  model?: string;
}

export function job(shape: JobShape): Job {
  const state = shape.state ?? 'succeeded';
  const status: Job['status'] =
    state === 'succeeded'
      ? { state, result: { transcript: { raw_text: shape.text ?? '' }, cleanup: { state: shape.cleanup ?? 'off' } } }
      : { state };
  return {
    id: shape.id,
    created_at_ms: shape.created,
    updated_at_ms: shape.updated ?? shape.created + 1000,
    status,
    request: {
      recording_id: 'r',
      idempotency_key: shape.id,
      options: { selection: { provider: shape.provider ?? 'local', model: shape.model ?? 'small' } },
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

export interface AttemptShape {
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

export function attempt(shape: AttemptShape): ProcessingAttempt {
  const read = readProcessingAttempt({
    id: shape.id,
    job_id: shape.job,
    state: { state: shape.state ?? 'succeeded' },
    profile: { kind: shape.kind ?? 'super', name: 'Super', text_model: ref(shape.text_model), fallback_model: ref(shape.fallback_model) },
    ...(shape.diagnostics === null ? {} : { diagnostics: shape.diagnostics ?? {} }),
  });
  if (read === null) throw new Error('bad attempt fixture');
  return read;
}

// A large history: `count` recordings an hour apart, each with a failed job and a succeeded one
// whose processing attempt names one of a few text models and hosts.
export function largeHistory(count: number, now: Date) {
  const recs: StatRecording[] = [];
  const jobs: Record<string, Job[]> = {};
  const attempts = new Map<string, ProcessingAttempt[]>();
  for (let i = 0; i < count; i += 1) {
    const at = new Date(now.getTime() - i * 3_000_000);
    recs.push(recording(`r${i}`, at, 20_000 + (i % 7) * 1000, i % 3 === 0 ? 'he' : 'en'));
    jobs[`r${i}`] = [
      job({ id: `f${i}`, created: at.getTime(), state: 'failed', provider: 'cloud', model: `m${i % 3}` }),
      job({ id: `s${i}`, created: at.getTime() + 5000, text: 'one two three four five six seven eight', model: `m${i % 4}` }),
    ];
    attempts.set(`s${i}`, [attempt({ id: `a${i}`, job: `s${i}`, text_model: `p/t${i % 5}`, diagnostics: { processing_ms: 300 + (i % 40) * 100, served_by: `h${i % 3}` } })]);
  }
  return { recordings: recs, saved: saved(jobs), attempts, typingWpm: 40, now };
}
