// The privacy and data section's rules: sizes in binary units, the usage parts and their bar, the
// deletion choice with its consequence line, the preview question, and the cut-off at local
// midnight. Pure.
import { isRecord } from '../bridge/api';

const UNITS: readonly [string, number][] = [
  ['GB', 2 ** 30],
  ['MB', 2 ** 20],
  ['KB', 2 ** 10],
];

// The first unit the value reaches; one decimal below 100 units, none from 100.
export function binarySize(bytes: number): string {
  if (bytes <= 0) return '0 KB';
  for (const [unit, size] of UNITS) {
    if (bytes < size) continue;
    const value = bytes / size;
    return `${value >= 100 ? Math.round(value) : value.toFixed(1)} ${unit}`;
  }
  return 'Under 1 KB';
}

export interface StorageStatus {
  data_bytes: number;
  audio_bytes: number;
  state_bytes: number;
  models_bytes: number;
  data_limit_bytes: number;
}

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

export function readStorageStatus(value: unknown): StorageStatus | null {
  if (!isRecord(value)) return null;
  const keys = ['data_bytes', 'audio_bytes', 'state_bytes', 'models_bytes', 'data_limit_bytes'] as const;
  const out: Partial<StorageStatus> = {};
  for (const k of keys) {
    const n = count(value[k]);
    if (n === null) return null;
    out[k] = n;
  }
  return out as StorageStatus;
}

export interface UsagePart {
  label: string;
  bytes: number;
  // The bar segment's width in percent.
  width: number;
}

export const SLIVER = 0.6;

export function usageParts(s: StorageStatus): { parts: UsagePart[]; total: number } {
  const raw = [
    { label: 'Recordings', bytes: s.audio_bytes },
    { label: 'Transcripts and settings', bytes: Math.max(0, s.data_bytes - s.audio_bytes) + s.state_bytes },
    { label: 'Downloaded models', bytes: s.models_bytes },
  ];
  const total = raw.reduce((sum, p) => sum + p.bytes, 0);
  const parts = raw.map((p) => ({ ...p, width: total === 0 ? 0 : p.bytes === 0 ? 0 : Math.max(SLIVER, (100 * p.bytes) / total) }));
  return { parts, total };
}

export function barLabel(parts: readonly UsagePart[]): string {
  return parts.map((p) => `${p.label} ${binarySize(p.bytes)}`).join(', ');
}

export type What = 'audio' | 'history';
export type From = 'before-today' | 'everything';

export function consequence(what: What, from: From): string {
  const range = from === 'before-today' ? 'from before today' : 'from every dictation';
  const head =
    what === 'audio'
      ? `Deletes the recorded audio ${range}. Transcripts, polished text and their history stay, so you can still read and copy them; that audio can no longer be played or transcribed again.`
      : `Deletes the audio, transcripts and processing history ${range}. Local synced text copies go too, and history sync stops on this device; cloud copies stay in your account until you delete them in Account.`;
  const today = from === 'before-today' ? 'Today’s dictations stay, counted from midnight on this computer. ' : '';
  return `${head} ${today}Models, settings, the dictionary and provider keys always stay.`;
}

// The start of today on this computer's clock, in ms.
export function localMidnight(now: Date): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
}

export interface StoragePreview {
  id: string;
  recordings: number;
  jobs: number;
  history: boolean;
  before_ms: number | null;
}

export function readPreview(value: unknown): StoragePreview | null {
  if (!isRecord(value) || typeof value.id !== 'string') return null;
  const recordings = count(value.recordings);
  const jobs = count(value.jobs);
  if (recordings === null || jobs === null) return null;
  return { id: value.id, recordings, jobs, history: value.history === true, before_ms: count(value.before_ms) };
}

export function previewQuestion(p: StoragePreview, localDate: (ms: number) => string): string | null {
  if (p.recordings === 0) return null;
  let q = `Delete ${p.history ? '' : 'the audio of '}${p.recordings} ${p.recordings === 1 ? 'dictation' : 'dictations'}`;
  if (p.history) q += ` and ${p.jobs} ${p.jobs === 1 ? 'transcription attempt' : 'transcription attempts'}`;
  if (p.before_ms !== null) q += ` from before ${localDate(p.before_ms)}`;
  return `${q}?`;
}

export function clearedIds(value: unknown): { history: boolean; ids: string[] } {
  if (!isRecord(value)) return { history: false, ids: [] };
  const ids = Array.isArray(value.recording_ids) ? value.recording_ids.filter((x): x is string => typeof x === 'string') : [];
  return { history: value.history === true, ids };
}

export const NOT_IDLE = 'Finish recording and transcription before freeing space.';
export const FREE_FAILED = 'Space could not be freed. Review and try again after recording and processing finish.';
export const HISTORY_FAILED = 'History could not be deleted. Stop recording and wait for transcription to finish, then retry.';
export const CACHE_UNOPENED = 'Saved audio was deleted, but the transcript cache could not be opened. Retry to clear it.';
export const CACHE_UNCLEARED = 'Saved audio was deleted, but the transcript cache could not be cleared. Retry to clear it.';

export function keptLine(recordings: number): string {
  const base = 'Recordings, transcripts, history and models.';
  const kept = recordings > 0 ? ` ${recordings} ${recordings === 1 ? 'dictation' : 'dictations'} kept.` : '';
  return `${base}${kept} What takes the space is under Storage.`;
}

// The session owner's idle gate, a page-wide function; absent means no owner, so nothing runs.
export function sessionIdle(target: Record<string, unknown>): boolean {
  const gate = target.quilloCanDeleteHistory;
  if (typeof gate !== 'function') return false;
  try {
    return gate() === true;
  } catch {
    return false;
  }
}
