// The processing attempts of a job as the statistics read them. The reader checks what the figures
// use; a measurement of the wrong type reads as missing (never as 0), and an attempt without an id,
// a job id or a state is refused so the job's list counts as unreadable.
import { isRecord } from '../bridge/api';

export type AttemptState = 'pending' | 'succeeded' | 'failed' | 'timed_out';

export interface ModelRef {
  provider: string;
  model: string;
}

export interface ModelCallRecord {
  selection: ModelRef | null;
  state: string;
  elapsed_ms?: number;
}

export interface AttemptDiagnostics {
  selected_model?: ModelRef;
  fallback_used?: boolean;
  model_attempts: ModelCallRecord[];
  reused_draft?: boolean;
  original_used?: boolean;
  processing_ms?: number;
  first_response_ms?: number;
  response_complete_ms?: number;
  served_by?: string;
  input_tokens?: number;
  output_tokens?: number;
  delivery?: { pasted?: boolean; copied?: boolean; stop_to_delivery_ms?: number };
}

export interface ProcessingAttempt {
  id: string;
  job_id: string;
  state: AttemptState | string;
  profile: { kind: string; name: string; text_model: ModelRef | null; fallback_model: ModelRef | null };
  diagnostics: AttemptDiagnostics | null;
}

const num = (v: unknown): number | undefined => (typeof v === 'number' ? v : undefined);
const bool = (v: unknown): boolean | undefined => (typeof v === 'boolean' ? v : undefined);
const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

export function readModelRef(value: unknown): ModelRef | null {
  if (!isRecord(value) || typeof value.provider !== 'string' || typeof value.model !== 'string') return null;
  return { provider: value.provider, model: value.model };
}

function readDiagnostics(value: unknown): AttemptDiagnostics | null {
  if (!isRecord(value)) return null;
  const calls: ModelCallRecord[] = [];
  if (Array.isArray(value.model_attempts)) {
    for (const call of value.model_attempts) {
      if (!isRecord(call)) continue;
      const elapsed = num(call.elapsed_ms);
      calls.push({
        selection: readModelRef(call.selection),
        state: str(call.state) ?? '',
        ...(elapsed === undefined ? {} : { elapsed_ms: elapsed }),
      });
    }
  }
  const out: AttemptDiagnostics = { model_attempts: calls };
  const selected = readModelRef(value.selected_model);
  if (selected !== null) out.selected_model = selected;
  const flags = ['fallback_used', 'reused_draft', 'original_used'] as const;
  for (const key of flags) {
    const b = bool(value[key]);
    if (b !== undefined) out[key] = b;
  }
  const numbers = ['processing_ms', 'first_response_ms', 'response_complete_ms', 'input_tokens', 'output_tokens'] as const;
  for (const key of numbers) {
    const n = num(value[key]);
    if (n !== undefined) out[key] = n;
  }
  const served = str(value.served_by);
  if (served !== undefined) out.served_by = served;
  if (isRecord(value.delivery)) {
    const d = value.delivery;
    const delivery: NonNullable<AttemptDiagnostics['delivery']> = {};
    const pasted = bool(d.pasted);
    const copied = bool(d.copied);
    const stop = num(d.stop_to_delivery_ms);
    if (pasted !== undefined) delivery.pasted = pasted;
    if (copied !== undefined) delivery.copied = copied;
    if (stop !== undefined) delivery.stop_to_delivery_ms = stop;
    out.delivery = delivery;
  }
  return out;
}

export function readProcessingAttempt(value: unknown): ProcessingAttempt | null {
  if (!isRecord(value) || typeof value.id !== 'string' || typeof value.job_id !== 'string') return null;
  if (!isRecord(value.state) || typeof value.state.state !== 'string') return null;
  const profile = isRecord(value.profile) ? value.profile : {};
  return {
    id: value.id,
    job_id: value.job_id,
    state: value.state.state,
    profile: {
      kind: str(profile.kind) ?? '',
      name: str(profile.name) ?? '',
      text_model: readModelRef(profile.text_model),
      fallback_model: readModelRef(profile.fallback_model),
    },
    diagnostics: readDiagnostics(value.diagnostics),
  };
}

// A job's list, or null when the answer is not a list of attempts.
export function readProcessingList(value: unknown): ProcessingAttempt[] | null {
  if (!Array.isArray(value)) return null;
  const out: ProcessingAttempt[] = [];
  for (const item of value) {
    const attempt = readProcessingAttempt(item);
    if (attempt === null) return null;
    out.push(attempt);
  }
  return out;
}
