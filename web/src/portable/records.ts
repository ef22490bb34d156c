// The backup and sync commands' answers as the page reads them: the portable status, import and
// sync previews and receipts. Each reader returns the typed value or null for a reply of another
// shape; unknown members are ignored, since the native side may add some. Pure.
import { isRecord } from '../bridge/api';

export const CATEGORIES = [
  { id: 'settings', label: 'Settings' },
  { id: 'dictionary', label: 'Dictionary' },
] as const;
export type Category = (typeof CATEGORIES)[number]['id'];
export type Choice = 'incoming' | 'local';
export type Choices = Readonly<Record<string, Choice>>;

export interface LastImport {
  import_id: string;
  rollback_snapshot_id: string;
  // The local revision right after that import, and now.
  local_revision: number;
  current_revision: number;
  categories: string[];
}

export interface Kept {
  key: string;
  value: unknown;
  reason: string;
}

export interface SyncNotice {
  kind: string;
  category: string | null;
}

export interface SyncConflict {
  id: string;
  // None for a dictionary entry.
  key: string | null;
  // Null for a deleted side.
  local: unknown;
  remote: unknown;
}

export interface SyncState {
  joined: string[];
  paused: boolean;
  last_success_ms: number | null;
  pending: number;
  last_error: string | null;
  notices: SyncNotice[];
  conflicts: SyncConflict[];
}

export interface PortableStatus {
  sync_available: boolean;
  last_import: LastImport | null;
  kept: Kept[];
  sync: SyncState | null;
  theme: { id: string; kind: string } | null;
}

export interface SettingChange {
  id: string;
  key: string;
  current: unknown;
  incoming: unknown;
  outcome: string;
  reason: string | null;
}

export interface EntryView {
  id: string;
  entry: unknown;
}

export interface EntryConflict {
  id: string;
  local: unknown;
  incoming: unknown;
}

export interface DictionaryPreview {
  added: EntryView[];
  unchanged: number;
  conflicts: EntryConflict[];
  removed: EntryView[];
  overlapping: number;
  reordered: boolean;
}

export interface ImportPreview {
  import_id: string;
  conflict_ids: string[];
  settings: SettingChange[];
  dictionary: DictionaryPreview;
}

export interface Counts {
  settings: number;
  dictionary: number;
}

export interface SyncPreview {
  preview: ImportPreview;
  cloud: Counts;
  uploads: Counts;
}

export interface Outcome {
  outcome: string;
  reason: string | null;
}

export type Receipt = { state: 'applied'; outcomes: Record<string, Outcome> } | { state: 'not_applied'; reason: string };

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const count = (v: unknown): number | null => (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : null);
const texts = (v: unknown): string[] | null => (Array.isArray(v) && v.every((t) => typeof t === 'string') ? (v as string[]) : null);

// Every element read, or null when one is not of the shape.
function list<T>(v: unknown, read: (item: unknown) => T | null): T[] | null {
  if (!Array.isArray(v)) return null;
  const out: T[] = [];
  for (const item of v) {
    const r = read(item);
    if (r === null) return null;
    out.push(r);
  }
  return out;
}

function readLastImport(v: unknown): LastImport | null {
  if (!isRecord(v)) return null;
  const import_id = text(v.import_id);
  const rollback_snapshot_id = text(v.rollback_snapshot_id);
  const local_revision = count(v.local_revision);
  const current_revision = count(v.current_revision);
  const categories = texts(v.categories);
  if (import_id === null || rollback_snapshot_id === null || local_revision === null || current_revision === null || categories === null) return null;
  return { import_id, rollback_snapshot_id, local_revision, current_revision, categories };
}

function readKept(v: unknown): Kept | null {
  if (!isRecord(v) || text(v.key) === null || text(v.reason) === null) return null;
  return { key: v.key as string, value: v.value ?? null, reason: v.reason as string };
}

function readNotice(v: unknown): SyncNotice | null {
  if (!isRecord(v) || text(v.kind) === null) return null;
  return { kind: v.kind as string, category: text(v.category) };
}

function readConflict(v: unknown): SyncConflict | null {
  if (!isRecord(v) || text(v.id) === null) return null;
  return { id: v.id as string, key: text(v.key), local: v.local ?? null, remote: v.remote ?? null };
}

function readSync(v: unknown): SyncState | null {
  if (!isRecord(v)) return null;
  const joined = texts(v.joined ?? []);
  const notices = list(v.notices ?? [], readNotice);
  const conflicts = list(v.conflicts ?? [], readConflict);
  const pending = count(v.pending ?? 0);
  if (joined === null || notices === null || conflicts === null || pending === null || typeof (v.paused ?? false) !== 'boolean') return null;
  return {
    joined,
    paused: v.paused === true,
    last_success_ms: typeof v.last_success_ms === 'number' ? v.last_success_ms : null,
    pending,
    last_error: text(v.last_error),
    notices,
    conflicts,
  };
}

export function readPortableStatus(v: unknown): PortableStatus | null {
  if (!isRecord(v)) return null;
  const last_import = v.last_import == null ? null : readLastImport(v.last_import);
  const kept = list(v.kept ?? [], readKept);
  const sync = v.sync == null ? null : readSync(v.sync);
  if ((v.last_import != null && last_import === null) || kept === null || (v.sync != null && sync === null)) return null;
  const theme = isRecord(v.theme) && text(v.theme.id) !== null && text(v.theme.kind) !== null ? { id: v.theme.id as string, kind: v.theme.kind as string } : null;
  return { sync_available: v.sync_available === true, last_import, kept, sync, theme };
}

function readOutcome(v: unknown): Outcome | null {
  if (!isRecord(v) || text(v.outcome) === null) return null;
  return { outcome: v.outcome as string, reason: text(v.reason) };
}

function readChange(v: unknown): SettingChange | null {
  if (!isRecord(v) || text(v.id) === null || text(v.key) === null) return null;
  const outcome = readOutcome(v.outcome);
  if (outcome === null) return null;
  return { id: v.id as string, key: v.key as string, current: v.current ?? null, incoming: v.incoming ?? null, ...outcome };
}

function readEntryView(v: unknown): EntryView | null {
  return isRecord(v) && text(v.id) !== null ? { id: v.id as string, entry: v.entry ?? null } : null;
}

function readEntryConflict(v: unknown): EntryConflict | null {
  return isRecord(v) && text(v.id) !== null ? { id: v.id as string, local: v.local ?? null, incoming: v.incoming ?? null } : null;
}

function readDictionary(v: unknown): DictionaryPreview | null {
  if (!isRecord(v)) return null;
  const added = list(v.added, readEntryView);
  const removed = list(v.removed, readEntryView);
  const conflicts = list(v.conflicts, readEntryConflict);
  const unchanged = count(v.unchanged);
  const overlapping = count(v.overlapping ?? 0);
  if (added === null || removed === null || conflicts === null || unchanged === null || overlapping === null) return null;
  return { added, unchanged, conflicts, removed, overlapping, reordered: v.reordered === true };
}

export function readImportPreview(v: unknown): ImportPreview | null {
  if (!isRecord(v)) return null;
  const import_id = text(v.import_id);
  const conflict_ids = texts(v.conflict_ids);
  const settings = list(v.settings, readChange);
  const dictionary = readDictionary(v.dictionary);
  if (import_id === null || conflict_ids === null || settings === null || dictionary === null) return null;
  return { import_id, conflict_ids, settings, dictionary };
}

function readCounts(v: unknown): Counts | null {
  if (!isRecord(v)) return null;
  const settings = count(v.settings);
  const dictionary = count(v.dictionary);
  return settings === null || dictionary === null ? null : { settings, dictionary };
}

export function readSyncPreview(v: unknown): SyncPreview | null {
  if (!isRecord(v)) return null;
  const preview = readImportPreview(v.preview);
  const cloud = readCounts(v.cloud);
  const uploads = readCounts(v.uploads);
  return preview === null || cloud === null || uploads === null ? null : { preview, cloud, uploads };
}

export function readReceipt(v: unknown): Receipt | null {
  if (!isRecord(v) || text(v.state) === null) return null;
  if (v.state === 'applied') {
    const outcomes: Record<string, Outcome> = {};
    if (v.outcomes != null) {
      if (!isRecord(v.outcomes)) return null;
      for (const [key, value] of Object.entries(v.outcomes)) {
        const o = readOutcome(value);
        if (o === null) return null;
        outcomes[key] = o;
      }
    }
    return { state: 'applied', outcomes };
  }
  return { state: 'not_applied', reason: text(v.reason) ?? '' };
}
