// What the history list derives from a row record: its text, its state sentences, the filters,
// the search and the day groups. Pure; the locale and the time of "now" are passed in.
import { rawText, type Job } from '../jobs/job';
import { progressLabel } from '../session/progress';
import { resultText } from './mode-result';
import type { RowRecord } from './rows';

export const HISTORY_FILTERS = ['all', 'attention', 'polished', 'hebrew'] as const;
export type HistoryFilter = (typeof HISTORY_FILTERS)[number];

export const FILTER_LABELS: Readonly<Record<HistoryFilter, string>> = {
  all: 'All',
  attention: 'Needs attention',
  polished: 'Polished',
  hebrew: 'Hebrew',
};

function succeededText(job: Job | null): string | null {
  return job !== null && job.status.state === 'succeeded' ? rawText(job) : null;
}

export function rowRawText(row: RowRecord): string {
  return (row.successfulJob !== null ? rawText(row.successfulJob) : null) ?? (row.job !== null ? rawText(row.job) : null) ?? '';
}

export function rowText(row: RowRecord): string {
  return resultText(row.mode) ?? (row.successfulJob !== null ? rawText(row.successfulJob) : null) ?? succeededText(row.job) ?? '';
}

export function rowFailed(row: RowRecord): boolean {
  return row.job?.status.state === 'failed';
}

// A capture that was cut short says so for as long as the recording exists: its text, once there
// is one, may miss the end of what was said.
export function rowInterrupted(row: RowRecord): boolean {
  return row.recording.metadata.capture_state === 'interrupted';
}

export function rowNotTranscribed(row: RowRecord): boolean {
  return row.job === null && row.successfulJob === null && !row.working && row.discard === null;
}

export const DISCARDED_TEXT = 'Dictation discarded';

export function rowModeKind(row: RowRecord): string | null {
  return row.mode.status === 'succeeded' ? (row.mode.attempt?.profile.kind ?? null) : null;
}

function profileName(row: RowRecord): string {
  const name = row.mode.attempt?.profile.name;
  return name !== undefined && name !== '' ? name : 'Mode';
}

export function workingStatus(row: RowRecord): string {
  if (row.job?.status.state === 'succeeded') return row.mode.status === 'pending' ? `${profileName(row)} polishing…` : 'Pasting…';
  if (row.uploadProgress !== null) return row.uploadProgress;
  return row.job !== null ? progressLabel(row.job) : 'Transcription queued…';
}

export function pendingText(row: RowRecord): string {
  if (row.discard !== null) return DISCARDED_TEXT;
  if (row.working) return workingStatus(row);
  if (rowFailed(row)) return 'Couldn’t transcribe — your audio is saved';
  return 'Saved audio, not transcribed yet';
}

export function polishingNote(row: RowRecord): string | null {
  if (row.working || row.mode.status !== 'pending') return null;
  return `${profileName(row)} polishing… · showing what you said`;
}

export function deliverySummary(row: RowRecord): string | null {
  const receipt = row.mode.delivery;
  if (receipt === null) return null;
  const into = receipt.app !== null ? ` into ${receipt.app}` : '';
  if (receipt.pasted) return (receipt.original_used ? 'Original pasted' : 'Pasted') + into;
  if (receipt.copied) return 'Copied only';
  return 'Not pasted';
}

// The status line of a row with text, after the language code: what the mode made of it, a polish
// still running, where the text went. Empty while the row works or its last attempt failed.
export function statusLine(row: RowRecord, language: string): string[] {
  if (rowFailed(row) || row.working) return [];
  const parts = [language];
  // A polish whose model fell back to the original did not polish: the reader says so too.
  if (rowPolished(row)) parts.push('Polished');
  if (rowModeKind(row) === 'command') parts.push('Command');
  const note = polishingNote(row);
  if (note !== null) parts.push(note);
  const delivery = deliverySummary(row);
  if (delivery !== null) parts.push(delivery);
  return parts;
}

export function rowPolished(row: RowRecord): boolean {
  return row.mode.status === 'succeeded' && row.mode.attempt?.profile.kind === 'super' && row.mode.attempt.diagnostics.original_used !== true;
}

// What the user still has to act on: a failed transcription, or audio with no text yet (an
// interrupted capture counts only until it is transcribed). A recording being discarded is not
// waiting for anything.
export function needsAttention(row: RowRecord): boolean {
  if (row.working || row.discard !== null) return false;
  return rowFailed(row) || (row.job === null && row.successfulJob === null);
}

export function passesFilter(row: RowRecord, filter: HistoryFilter): boolean {
  switch (filter) {
    case 'attention':
      return needsAttention(row);
    case 'polished':
      return rowPolished(row);
    case 'hebrew':
      return row.recording.language !== 'en';
    default:
      return true;
  }
}

// One formatter per locale and shape: building one costs far more than using it, and a history of
// ten thousand rows asks for a time and a day label per row.
const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(locale: string | undefined, shape: 'time' | 'day'): Intl.DateTimeFormat {
  const key = `${shape} ${locale ?? ''}`;
  let made = formatters.get(key);
  if (made === undefined) {
    made = new Intl.DateTimeFormat(
      locale,
      shape === 'time' ? { hour: 'numeric', minute: '2-digit' } : { weekday: 'short', day: 'numeric', month: 'short' },
    );
    formatters.set(key, made);
  }
  return made;
}

export function timeOfDay(ms: number, locale?: string): string {
  return formatter(locale, 'time').format(ms);
}

export function visibleRows(rows: readonly RowRecord[], filter: HistoryFilter, search: string, locale?: string): RowRecord[] {
  const wanted = search.trim().toLowerCase();
  return rows.filter((row) => {
    if (!passesFilter(row, filter)) return false;
    if (wanted === '') return true;
    const haystacks = [resultText(row.mode) ?? '', rowRawText(row), timeOfDay(row.recording.createdAt, locale)];
    return haystacks.some((h) => h.toLowerCase().includes(wanted));
  });
}

function midnight(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

// "Today", "Yesterday", else the locale's short weekday, day and month. Days are counted between
// local midnights and rounded, so a day that is 23 or 25 hours long still counts as one.
export function dayLabel(ms: number, now: number, locale?: string): string {
  const days = Math.round((midnight(now) - midnight(ms)) / 86_400_000);
  if (days === 0) return 'Today';
  if (days === 1) return 'Yesterday';
  return formatter(locale, 'day').format(ms);
}

export interface DayGroup {
  key: number;
  label: string;
  heading: string;
  rows: RowRecord[];
}

export function dayGroups(rows: readonly RowRecord[], now: number, locale?: string): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const row of rows) {
    const key = midnight(row.recording.createdAt);
    let group = groups.at(-1);
    if (group === undefined || group.key !== key) {
      const label = dayLabel(row.recording.createdAt, now, locale);
      group = { key, label, heading: '', rows: [] };
      groups.push(group);
    }
    group.rows.push(row);
  }
  for (const g of groups) g.heading = `${g.label} · ${g.rows.length}`;
  return groups;
}

// Which chips show: all and attention always, the others when some row fits, the current one always.
export function filterChips(rows: readonly RowRecord[], current: HistoryFilter): HistoryFilter[] {
  if (rows.length === 0) return [];
  return HISTORY_FILTERS.filter(
    (f) =>
      f === 'all' ||
      f === 'attention' ||
      f === current ||
      (f === 'polished' && rows.some(rowPolished)) ||
      (f === 'hebrew' && rows.some((r) => r.recording.language !== 'en')),
  );
}

export function emptyMessage(filter: HistoryFilter, search: string): string {
  if (search.trim() !== '') return `No saved dictation contains “${search}”.`;
  if (filter === 'attention') return 'Every dictation was transcribed. Nothing needs attention.';
  return 'No dictation matches this filter.';
}
