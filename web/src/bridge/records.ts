// Readers of the records the native shell sends (command answers and event payloads). Each checks
// what the pages use and returns the schema's type, or null (or throws its own sentence, for the
// answers whose callers show one); a value of another shape is never cast. The records a page only
// needs in the schema's own shape are read by `readRecord` from the schema's field table.
import { isRecord } from './api';
import {
  RECORDS,
  type CaptureStatus,
  type DeliveryOutcome,
  type FieldSpec,
  type Job,
  type MicrophoneList,
  type NativeRecording,
  type Preferences,
  type RecordTypes,
  type TranscriptionRequest,
} from './ipc.generated';

const count = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const textOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';

// An answer its reader could not read (as opposed to the shell's refusal, a plain sentence).
export class InvalidAnswer extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'InvalidAnswer';
  }
}

export const INVALID_CAPTURE_STATUS = 'Invalid capture status.';
export const SAVED_AUDIO_UNAVAILABLE = 'Saved audio unavailable.';
export const INVALID_MICROPHONE_LIST = 'Invalid microphone list.';
export const INVALID_DELIVERY_ANSWER = 'Invalid delivery answer.';

export function readCaptureStatus(value: unknown): CaptureStatus | null {
  if (!isRecord(value)) return null;
  const { active, id, elapsed, saved_bytes, error, rms, peak, level_sequence, drain_confirmed, listening } = value;
  if (typeof active !== 'boolean' || !textOrNull(id) || !count(elapsed) || !count(saved_bytes) || !textOrNull(error)) return null;
  if (!finite(rms) || !finite(peak) || !count(level_sequence)) return null;
  if (typeof drain_confirmed !== 'boolean' || typeof listening !== 'boolean') return null;
  return { active, id, elapsed, saved_bytes, error, rms, peak, level_sequence, drain_confirmed, listening };
}

export function readStatusOrThrow(answer: unknown): CaptureStatus {
  const status = readCaptureStatus(answer);
  if (status === null) throw new InvalidAnswer(INVALID_CAPTURE_STATUS);
  return status;
}

const isCaptureState = (v: unknown): v is NativeRecording['capture_state'] => v === 'capturing' || v === 'complete' || v === 'interrupted';

export function readNativeRecording(value: unknown): NativeRecording | null {
  if (!isRecord(value)) return null;
  const { id, created_at_ms, input_language, duration_ms, byte_length, mime_type, capture_state, chunk_count, sample_rate, channels } = value;
  if (typeof id !== 'string' || !count(created_at_ms) || typeof input_language !== 'string') return null;
  if (!count(duration_ms) || !count(byte_length) || typeof mime_type !== 'string') return null;
  if (!isCaptureState(capture_state)) return null;
  if (!count(chunk_count) || !count(sample_rate) || !count(channels)) return null;
  return { id, created_at_ms, input_language, duration_ms, byte_length, mime_type, capture_state, chunk_count, sample_rate, channels };
}

// `capture_get`: null when the shell has no such recording.
export function readRecordingAnswer(answer: unknown): NativeRecording | null {
  if (answer === null) return null;
  const record = readNativeRecording(answer);
  if (record === null) throw new InvalidAnswer(SAVED_AUDIO_UNAVAILABLE);
  return record;
}

// `capture_list`: every record readable, or none.
export function readRecordingList(answer: unknown): NativeRecording[] {
  if (!Array.isArray(answer)) throw new InvalidAnswer(SAVED_AUDIO_UNAVAILABLE);
  return answer.map((value) => {
    const record = readNativeRecording(value);
    if (record === null) throw new InvalidAnswer(SAVED_AUDIO_UNAVAILABLE);
    return record;
  });
}

export function readMicrophones(value: unknown): MicrophoneList {
  const invalid = new InvalidAnswer(INVALID_MICROPHONE_LIST);
  if (!isRecord(value) || !Array.isArray(value.devices)) throw invalid;
  const devices = value.devices.map((d) => {
    if (!isRecord(d) || typeof d.id !== 'string' || typeof d.label !== 'string') throw invalid;
    return { id: d.id, label: d.label };
  });
  const { selected_id, prefer_built_in } = value;
  if ((selected_id !== null && typeof selected_id !== 'string') || typeof prefer_built_in !== 'boolean') throw invalid;
  return { devices, selected_id, prefer_built_in };
}

export const INVALID_PREFERENCES = 'Invalid desktop preferences.';

// `preferences_get`: the whole document in the schema's shape.
export function readPreferencesAnswer(value: unknown): Preferences {
  const read = readRecord('preferences', value);
  if (read === null) throw new InvalidAnswer(INVALID_PREFERENCES);
  return read;
}

export function readDeliveryOutcome(value: unknown): DeliveryOutcome {
  if (!isRecord(value) || typeof value.copied !== 'boolean' || typeof value.pasted !== 'boolean' || typeof value.message !== 'string') {
    throw new InvalidAnswer(INVALID_DELIVERY_ANSWER);
  }
  return { ...value, copied: value.copied, pasted: value.pasted, message: value.message };
}

// The job records keep every field they came with, so a job the page hands back is the job it got.
export function readRequest(value: unknown): TranscriptionRequest | null {
  if (!isRecord(value) || typeof value.recording_id !== 'string' || typeof value.idempotency_key !== 'string') return null;
  const options = value.options;
  if (!isRecord(options)) return null;
  const retry = value.retry_of_job_id;
  if (retry !== undefined && retry !== null && typeof retry !== 'string') return null;
  return { ...structuredClone(value), recording_id: value.recording_id, idempotency_key: value.idempotency_key, options: structuredClone(options) };
}

const JOB_STATES: readonly string[] = ['queued', 'transcribing', 'succeeded', 'failed'];
const isJobState = (v: unknown): v is Job['status']['state'] => typeof v === 'string' && JOB_STATES.includes(v);

export function readJob(value: unknown): Job | null {
  if (!isRecord(value) || typeof value.id !== 'string') return null;
  const request = readRequest(value.request);
  if (request === null) return null;
  const { created_at_ms, updated_at_ms, status, recovery } = value;
  if (!count(created_at_ms) || !count(updated_at_ms)) return null;
  if (!isRecord(status) || !isJobState(status.state)) return null;
  const job: Job = { ...structuredClone(value), id: value.id, request, created_at_ms, updated_at_ms, status: { ...structuredClone(status), state: status.state } };
  if (recovery === undefined || recovery === null) return job;
  // The page reads the retry counters, so they are checked as the schema gives them.
  const read = readRecord('job_recovery', recovery);
  if (read === null) return null;
  job.recovery = read;
  return job;
}

// ---- records read from the schema's field table ----

function fits(value: unknown, want: FieldSpec | { type: FieldSpec['type']; record?: string; nullable?: boolean; values?: readonly string[] }): boolean {
  if (value === null) return want.nullable === true || want.type === 'any' || want.type === 'null';
  switch (want.type) {
    case 'uuid':
    case 'string':
      return typeof value === 'string' && (want.values === undefined || want.values.includes(value));
    case 'boolean':
      return typeof value === 'boolean';
    case 'number':
      return finite(value);
    case 'integer':
      return count(value);
    case 'count':
      return count(value) && value <= 0xffff_ffff;
    case 'bool_map':
      return isRecord(value) && Object.values(value).every((v) => typeof v === 'boolean');
    case 'any':
      return value !== undefined;
    case 'record':
      return isRecord(value) && (want.record === undefined || fitsRecord(value, want.record));
    case 'list':
      return Array.isArray(value) && (want.record === undefined || value.every((v) => isRecord(v) && fitsRecord(v, want.record as string)));
    case 'null':
      return false;
  }
}

function fitsRecord(value: Record<string, unknown>, name: string): boolean {
  const record = RECORDS[name];
  if (record === undefined) return false;
  // Keys the record does not declare are left alone: the pages read only what they use.
  return record.fields.every((f) => (value[f.key] === undefined ? f.required === false : fits(value[f.key], f)));
}

// The value as the schema's record `name`, or null when it is not one. The one place a checked
// value takes its record's type.
export function readRecord<K extends keyof RecordTypes>(name: K, value: unknown): RecordTypes[K] | null {
  if (!isRecord(value) || !fitsRecord(value, name)) return null;
  return structuredClone(value) as RecordTypes[K];
}
