// Small record makers for the Home tests: a saved recording, a job and a mode result with only the
// fields that matter set.
import type { Attempt, Job } from '../jobs/job';
import type { RecordingRow } from '../session/recorder-view';
import type { ModeResult } from './mode-result';
import type { RowRecord } from './rows';

export function recording(id: string, createdAt: number, language = 'en', captureState: 'complete' | 'interrupted' = 'complete'): RecordingRow {
  return {
    id,
    url: '',
    filename: `${id}.wav`,
    bytes: 100,
    duration: 1500,
    language,
    createdAt,
    downloaded: false,
    metadata: {
      id,
      created_at_ms: createdAt,
      input_language: language,
      duration_ms: 1500,
      byte_length: 100,
      mime_type: 'audio/wav',
      capture_state: captureState,
      chunk_count: 1,
      sample_rate: 16000,
      channels: 1,
    },
  };
}

export function job(
  id: string,
  state: Job['status']['state'],
  fields: { raw?: string; created?: number; updated?: number; recordingId?: string; cleanup?: unknown; error?: string } = {},
): Job {
  const result: Record<string, unknown> = { transcript: { raw_text: fields.raw ?? '', input_language: 'en' } };
  if (fields.cleanup !== undefined) result.cleanup = fields.cleanup;
  return {
    id,
    request: { recording_id: fields.recordingId ?? 'r', idempotency_key: id, options: {} },
    created_at_ms: fields.created ?? 1,
    updated_at_ms: fields.updated ?? fields.created ?? 1,
    status:
      state === 'succeeded'
        ? { state, result }
        : state === 'failed'
          ? { state, error: { code: 'provider_error', message: fields.error ?? 'It failed.' } }
          : { state },
  };
}

export function mode(
  status: ModeResult['status'],
  fields: { text?: string; kind?: string; name?: string; originalUsed?: boolean; delivery?: Partial<NonNullable<ModeResult['delivery']>>; corrected?: string } = {},
): ModeResult {
  const state = status === 'succeeded' || status === 'failed' || status === 'pending' ? status : null;
  return {
    status,
    attempt:
      state === null
        ? null
        : {
            id: 'a1',
            profile: { id: 'p1', name: fields.name ?? 'Polish', kind: fields.kind ?? 'super', revision: 1, text_model: null },
            state,
            text: state === 'succeeded' ? (fields.text ?? '') : null,
            error: state === 'failed' ? 'model down' : null,
            diagnostics: fields.originalUsed === true ? { original_used: true } : {},
          },
    delivery:
      fields.delivery === undefined ? null : { pasted: false, copied: false, app: null, original_used: false, attempt_id: null, ...fields.delivery },
    corrected: fields.corrected ?? null,
  };
}

export function row(fields: Partial<RowRecord> & { recording: RecordingRow }): RowRecord {
  return { job: null, successfulJob: null, working: false, uploadProgress: null, mode: mode('loading'), discard: null, ...fields };
}

// `count` saved dictations a minute apart up to `newest`, each with a succeeded job (every tenth
// failed), as Home receives them: the recorder view's rows, newest first, and the saved attempts.
export function largeHome(count: number, newest: number): { recordings: RecordingRow[]; saved: Map<string, Attempt> } {
  const recordings: RecordingRow[] = [];
  const saved = new Map<string, Attempt>();
  for (let i = 0; i < count; i += 1) {
    const id = `rec-${i}`;
    const at = newest - i * 60_000;
    recordings.push(recording(id, at, i % 7 === 0 ? 'he' : 'en'));
    const j = job(`job-${i}`, i % 10 === 9 ? 'failed' : 'succeeded', { raw: `Dictation number ${i}, said at the desk.`, created: at + 1000, recordingId: id });
    saved.set(id, { id, request: j.request, job: j, history: [] });
  }
  return { recordings, saved };
}
