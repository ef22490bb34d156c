// The "Sync between devices" group's rules: notices, the joined row's title and detail, conflict
// rows and the set-up dialog's choices. Pure; time comes in as `now`.
import { platformWords } from '../platform/words';
import type { SyncConflict, SyncNotice, SyncState } from '../portable/records';
import { dictionaryEntryText, settingLabel, settingValue, syncErrorText } from '../portable/vocabulary';
import { categoryWords } from './backup';

const capital = (s: string) => (s === '' ? s : s[0]!.toUpperCase() + s.slice(1));

export function noticesText(notices: readonly SyncNotice[]): string {
  return notices
    .map((n) => {
      if (n.kind === 'account_reset') return `Your Quillo account’s cloud data was reset or is being deleted. Nothing on ${platformWords.thisMachine} was removed.`;
      const category = capital(n.category ?? n.kind);
      return `${category} sync was turned off, or its cloud copy deleted, on another device. ${category} ${platformWords.onThisMachine} stayed as it was.`;
    })
    .join(' ');
}

export function joinedTitle(sync: SyncState): string {
  return `Syncing ${categoryWords(sync.joined)}${sync.paused ? ' — paused on this device' : ''}`;
}

const MINUTE = 60_000;

export function syncedWhen(ms: number, now: number, locale?: string): string {
  const minutes = Math.round((now - ms) / MINUTE);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes} min ago`;
  return new Date(ms).toLocaleString(locale);
}

// The joined row's detail before its line break, and the fixed line after it.
export function joinedDetail(sync: SyncState, now: number, locale?: string): { status: string; always: string } {
  const last = sync.last_success_ms === null ? 'Not synced yet.' : `Last synced ${syncedWhen(sync.last_success_ms, now, locale)}.`;
  const pending = sync.pending === 0 ? 'No changes waiting.' : `${sync.pending} ${sync.pending === 1 ? 'change' : 'changes'} waiting to upload.`;
  const error = sync.last_error === null ? '' : ` ${syncErrorText(sync.last_error)}`;
  return {
    status: `${last} ${pending}${error}`,
    always: `Changes are saved ${platformWords.onThisMachine} first. Sync never runs a transcription, downloads a model or pastes text.`,
  };
}

export interface ConflictRow {
  id: string;
  title: string;
  local: string;
  remote: string;
}

export function conflictRow(c: SyncConflict): ConflictRow {
  const shown = (v: unknown) => (v === null ? 'deleted' : c.key !== null ? settingValue(c.key, v) : dictionaryEntryText(v));
  return {
    id: c.id,
    title: c.key !== null ? `${settingLabel(c.key)} was changed on two devices` : 'A dictionary entry was changed on two devices',
    local: `${capital(platformWords.onThisMachine)}: ${shown(c.local)}`,
    remote: `In your account: ${shown(c.remote)}`,
  };
}

export const DISPOSITIONS = [
  { id: 'restore_and_sync', label: 'Restore and keep syncing — this device joins sync; its own additions are uploaded', confirm: 'Restore and keep syncing', done: 'Sync is on for this device.' },
  { id: 'restore_once', label: 'Restore once — copy what is in your account to this device; nothing is uploaded and sync stays off', confirm: 'Restore once', done: 'Restored from your account. Sync stays off.' },
] as const;

export const SYNC_TEXTS = {
  offDetail: `Signing in uploaded nothing. Setting up sync first shows what is already in your account, then lets you restore it once or keep ${platformWords.thisMachine} in sync. Synced settings and dictionary are stored in Google Firebase under your account; they are not end-to-end encrypted. History has its own consent below; recordings and provider keys are not synced.`,
  turnOffDetail: `Stops syncing on all your devices. Nothing is deleted: what is already in your account stays there, and everything on ${platformWords.thisMachine} stays here.`,
  turnedOff: 'Sync is off on all your devices.',
  setupFirst: 'Recommended: settings and dictionary. This selection excludes transcripts, recordings and provider keys.',
} as const;
