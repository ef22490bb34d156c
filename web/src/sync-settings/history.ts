// The "Transcript history" group: its commands, the status and page records, merging pages, the
// rows of text copies, and when enrolment may be confirmed. The client's calls reject with the
// command's refusal as it came (a code or a sentence, for `syncErrorText`). Pure but for the client.
import { isRecord } from '../bridge/api';
import { nativeLink, type NativeLink } from '../core/link';
import { readOrInvalid as read } from '../portable/client';

// The page enables history sync only for a preview that carries exactly this marker.
export const TRUST_MARKER = 'firebase-service-readable-v1';

export type HistoryMode = 'future_only' | 'include_existing';

export interface HistoryStatus {
  joined: boolean;
  // Finished attempts whose text did not pass the sync checks.
  not_synced: number;
  // The user's edited versions the cloud refused for good; absent (none) from older replies.
  refused_edits: number;
  pending: number;
  last_success_ms: number | null;
  error: string | null;
}

export interface HistoryRecord {
  id: string;
  category: string;
  origin_device_id: string;
  content: { state: string; data: unknown };
}

export interface HistoryPage {
  records: HistoryRecord[];
  next: string | null;
}

export interface HistoryPreview {
  id: string;
  local_records: number;
  trust: string;
}

const n = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);

export function readHistoryStatus(v: unknown): HistoryStatus | null {
  if (!isRecord(v) || typeof v.joined !== 'boolean') return null;
  return {
    joined: v.joined,
    not_synced: n(v.not_synced),
    refused_edits: n(v.refused_edits),
    pending: n(v.pending),
    last_success_ms: typeof v.last_success_ms === 'number' ? v.last_success_ms : null,
    error: typeof v.error === 'string' ? v.error : null,
  };
}

function readRecord(v: unknown): HistoryRecord | null {
  if (!isRecord(v) || typeof v.id !== 'string' || typeof v.category !== 'string' || !isRecord(v.content) || typeof v.content.state !== 'string') return null;
  return {
    id: v.id,
    category: v.category,
    origin_device_id: typeof v.origin_device_id === 'string' ? v.origin_device_id : '',
    content: { state: v.content.state, data: v.content.data ?? null },
  };
}

export function readHistoryPage(v: unknown): HistoryPage | null {
  if (!isRecord(v) || !Array.isArray(v.records)) return null;
  const records = v.records.map(readRecord);
  if (records.some((r) => r === null)) return null;
  return { records: records as HistoryRecord[], next: typeof v.next === 'string' ? v.next : null };
}

export function readHistoryPreview(v: unknown): HistoryPreview | null {
  if (!isRecord(v) || typeof v.id !== 'string' || typeof v.trust !== 'string') return null;
  return { id: v.id, local_records: n(v.local_records), trust: v.trust };
}

export class HistoryClient {
  constructor(private readonly link: NativeLink = nativeLink) {}

  status(): Promise<HistoryStatus> {
    return this.link.invoke('transcript_status').then(read(readHistoryStatus));
  }
  page(after: string | null, restore: boolean): Promise<HistoryPage> {
    return this.link.invoke('transcript_page', { after, restore }).then(read(readHistoryPage));
  }
  preview(mode: HistoryMode): Promise<HistoryPreview> {
    return this.link.invoke('transcript_preview', { mode }).then(read(readHistoryPreview));
  }
  async confirm(id: string): Promise<void> {
    await this.link.invoke('transcript_confirm', { id, trust: TRUST_MARKER });
  }
  async turnOff(): Promise<void> {
    await this.link.invoke('transcript_turn_off');
  }
  async edit(parent: string, text: string): Promise<void> {
    await this.link.invoke('transcript_edit', { parent, text });
  }
  async remove(id: string): Promise<void> {
    await this.link.invoke('transcript_delete', { id });
  }
  onSync(handler: (kind: string) => void): Promise<() => void> {
    return this.link.listen('quillo-sync', (notice) => handler(notice.kind));
  }
}

// A later page replaces records with the same id where they stand and appends the new ones.
export function mergePage(shown: readonly HistoryRecord[], page: readonly HistoryRecord[]): HistoryRecord[] {
  const out = [...shown];
  const at = new Map(out.map((r, i) => [r.id, i]));
  for (const r of page) {
    const i = at.get(r.id);
    if (i === undefined) {
      at.set(r.id, out.length);
      out.push(r);
    } else {
      out[i] = r;
    }
  }
  return out;
}

export function canEnable(preview: HistoryPreview | null, agreed: boolean, running: boolean): boolean {
  return preview !== null && agreed && !running && preview.trust === TRUST_MARKER;
}

const STATUS_LEAD =
  'History has its own consent. Audio, provider keys and application context are never included. Text is stored in Google Firebase and is readable by Google and authorized service administrators; it is not end-to-end encrypted.';

export function statusDetail(s: HistoryStatus, locale?: string): string {
  let out = STATUS_LEAD;
  if (s.not_synced > 0) out += ` ${s.not_synced} attempts exceed the sync text limits or use an unsupported model identifier; their saved text stays local.`;
  if (s.refused_edits === 1)
    out += ' 1 edited version was refused by the cloud, because its attempt already has as many versions as the cloud keeps or the text it was edited from is gone there; its text stays local.';
  else if (s.refused_edits > 1)
    out += ` ${s.refused_edits} edited versions were refused by the cloud, because their attempt already has as many versions as the cloud keeps or the text they were edited from is gone there; their text stays local.`;
  if (s.pending > 0) out += ` ${s.pending} text changes waiting to upload.`;
  if (s.last_success_ms !== null) out += ` Last upload check: ${new Date(s.last_success_ms).toLocaleString(locale)}.`;
  return out;
}

export interface TextRow {
  id: string;
  original: boolean;
  title: string;
  detail: string;
  text: string;
}

const KIND_TITLES: Readonly<Record<string, string>> = { original: 'Original attempt', edited: 'Edited version', corrected: 'Dictionary result' };

// A row for each live transcript record; other categories and deleted records show nothing.
export function textRow(r: HistoryRecord, locale?: string): TextRow | null {
  if (r.category !== 'transcripts' || r.content.state !== 'live' || !isRecord(r.content.data)) return null;
  const d = r.content.data;
  const kind = typeof d.kind === 'string' ? d.kind : '';
  const original = kind === 'original';
  const at = typeof d.recorded_at_ms === 'number' ? d.recorded_at_ms : typeof d.created_at_ms === 'number' ? d.created_at_ms : null;
  let detail = `${at === null ? '' : new Date(at).toLocaleString(locale)} · Source device: ${r.origin_device_id}`;
  if (!original) detail += ` · Original: ${String(d.original_record_id ?? '')} · Parent: ${String(d.parent_record_id ?? '')}`;
  return {
    id: r.id,
    original,
    title: `${KIND_TITLES[kind] ?? 'Cleaned result'} · text only — no audio`,
    detail,
    text: typeof d.text === 'string' ? d.text : '',
  };
}

export const HISTORY_TEXTS = {
  statusLead: STATUS_LEAD,
  readDetail:
    'Restore one page at a time. Restoring alone uploads nothing. Turning sync off leaves cloud text in place; use account deletion controls to remove it. Text copies have no audio and cannot retry transcription, play a recording or paste automatically.',
  setupFirst: 'Choose which local text to upload. Other devices keep their own enrollment boundary. No audio is uploaded.',
  agree: 'I agree to upload transcript text to Firebase, where Google and authorized service administrators can read it. This is not end-to-end encrypted.',
  editLead: 'The original and every other version remain available.',
  deleteLead:
    'Deleting an original also removes all its synced versions. Other devices receive the deletion when they refresh history. Local recordings and original job results stay on their source device. Service recovery records may retain text until you use Delete cloud data in Account settings.',
} as const;

export function enrolSentence(localRecords: number): string {
  return `${localRecords} existing text records will be enrolled. Future completed attempts will also sync. Raw, corrected, cleaned and edited text stay separate; concurrent edited versions are all kept.`;
}
