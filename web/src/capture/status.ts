// Readers of the native capture records: the capture status (`capture::Status`, answered by the
// capture commands and sent with `quillo-capture-status`) and the native recording record. A value
// of another shape reads as null, so nothing downstream reads a field it was not given.
import { isRecord } from '../bridge/api';

export interface CaptureStatus {
  active: boolean;
  id: string | null;
  elapsed: number;
  saved_bytes: number;
  error: string | null;
  rms: number;
  peak: number;
  level_sequence: number;
  drain_confirmed: boolean;
  listening: boolean;
}

export type CaptureState = 'capturing' | 'complete' | 'interrupted';

export interface NativeRecording {
  id: string;
  created_at_ms: number;
  input_language: string;
  duration_ms: number;
  byte_length: number;
  mime_type: string;
  capture_state: CaptureState;
  chunk_count: number;
  sample_rate: number;
  channels: number;
}

const count = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const textOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';

export function readCaptureStatus(value: unknown): CaptureStatus | null {
  if (!isRecord(value)) return null;
  const { active, id, elapsed, saved_bytes, error, rms, peak, level_sequence, drain_confirmed, listening } = value;
  if (typeof active !== 'boolean' || !textOrNull(id) || !count(elapsed) || !count(saved_bytes) || !textOrNull(error)) return null;
  if (!finite(rms) || !finite(peak) || !count(level_sequence)) return null;
  if (typeof drain_confirmed !== 'boolean' || typeof listening !== 'boolean') return null;
  return { active, id, elapsed, saved_bytes, error, rms, peak, level_sequence, drain_confirmed, listening };
}

const CAPTURE_STATES: readonly string[] = ['capturing', 'complete', 'interrupted'];

export function readNativeRecording(value: unknown): NativeRecording | null {
  if (!isRecord(value)) return null;
  const { id, created_at_ms, input_language, duration_ms, byte_length, mime_type, capture_state, chunk_count, sample_rate, channels } = value;
  if (typeof id !== 'string' || !count(created_at_ms) || typeof input_language !== 'string') return null;
  if (!count(duration_ms) || !count(byte_length) || typeof mime_type !== 'string') return null;
  if (typeof capture_state !== 'string' || !CAPTURE_STATES.includes(capture_state)) return null;
  if (!count(chunk_count) || !count(sample_rate) || !count(channels)) return null;
  return {
    id,
    created_at_ms,
    input_language,
    duration_ms,
    byte_length,
    mime_type,
    capture_state: capture_state as CaptureState,
    chunk_count,
    sample_rate,
    channels,
  };
}
