// The words the backup and sync screens show for the native side's codes and records: setting
// labels, reasons a value was not applied here, setting values, dictionary entries, error and
// receipt sentences. Pure.
import { isRecord } from '../bridge/api';
import { PRODUCT_NAME } from '../bridge/product';
import type { Outcome } from './records';

const SETTING_LABELS: Readonly<Record<string, string>> = {
  ui_language: 'Interface language',
  input_language: 'Spoken language',
  output_language: 'Output language',
  transcription_model: 'Speech model',
  dictation_mode: 'Default mode',
  cleanup: 'Cleanup',
  delivery: 'Pasted text',
  theme: 'Theme',
  polish_instructions: 'Polishing instructions',
};

// An unknown key shows as it came, so a newer native side never blanks a row.
export function settingLabel(key: string): string {
  return SETTING_LABELS[key] ?? key;
}

const REASONS: Readonly<Record<string, string>> = {
  unsupported: `${PRODUCT_NAME} on this computer has no such option.`,
  missing_key: 'Add this provider’s key on this computer to use it.',
  model_not_installed: 'Download or import this model on this computer to use it.',
  unknown_model: 'This model is not available here.',
  incompatible_language: 'This language and model combination is not supported here.',
  reasoning_not_supported: 'The model was applied; its reasoning level has no desktop setting.',
  no_matching_mode: 'No mode of that kind exists here.',
};

export function reasonText(reason: string | null): string | null {
  return reason === null ? null : (REASONS[reason] ?? null);
}

const LANGUAGES: Readonly<Record<string, string>> = { en: 'English', he: 'Hebrew', mixed: 'Mixed Hebrew and English' };
const languageName = (code: string): string => LANGUAGES[code] ?? code;

const chars = (s: string): string[] => Array.from(s);
const POLISH_CUT = 80;

function modelText(v: unknown): string | null {
  if (!isRecord(v) || typeof v.model !== 'string' || typeof v.provider !== 'string') return null;
  return `${v.model} (${v.provider})`;
}

export function settingValue(key: string, value: unknown): string {
  if (value === null || value === undefined) return 'Not set';
  if (typeof value === 'string') {
    if (key === 'ui_language' || key === 'input_language') return languageName(value);
    const [first = '', ...rest] = chars(value);
    return first.toUpperCase() + rest.join('');
  }
  if (key === 'output_language' && isRecord(value)) {
    return value.mode === 'translate' ? `Translate to ${languageName(String(value.language ?? ''))}` : 'Keep the spoken language';
  }
  if (key === 'transcription_model') {
    const model = modelText(value);
    if (model !== null) return model;
  }
  if (key === 'cleanup' && isRecord(value)) {
    if (value.mode === 'off') return 'Off';
    const model = modelText(value.selection);
    if (model !== null) {
      const reasoning = typeof value.reasoning === 'string' && value.reasoning !== 'provider_default' ? `, ${value.reasoning} reasoning` : '';
      return model + reasoning;
    }
  }
  if (key === 'polish_instructions' && isRecord(value) && typeof value.instructions === 'string') {
    const whole = chars(value.instructions);
    const firstLine = chars(value.instructions.split(/\r\n|\r|\n/)[0] ?? '').slice(0, POLISH_CUT).join('');
    const more = whole.length > POLISH_CUT ? '…' : '';
    const rewrite = isRecord(value.formatting) && typeof value.formatting.rewrite === 'string' ? value.formatting.rewrite : 'polished';
    return `${firstLine}${more} (${rewrite})`;
  }
  return JSON.stringify(value);
}

export function dictionaryEntryText(entry: unknown): string {
  if (!isRecord(entry)) return JSON.stringify(entry);
  const s = (k: string) => (typeof entry[k] === 'string' ? (entry[k] as string) : '');
  if (entry.kind === 'correction') return `${s('from')} → ${s('to')}`;
  if (entry.kind === 'snippet') return `“${s('phrase')}” → ${s('text')}`;
  return s('text');
}

const SYNC_ERRORS: Readonly<Record<string, string>> = {
  invalid_file: 'That file is not a Quillo settings file, or it is damaged. Nothing was changed.',
  unsupported_version: `That file was made by a newer version of ${PRODUCT_NAME}. Update this app to import it. Nothing was changed.`,
  not_signed_in: 'Sign in with Google first.',
  offline: 'Your account could not be reached. Check your connection; everything on this computer keeps working.',
  busy: 'The sync service is busy. It will try again automatically.',
  permission_denied: 'Your account refused this change. Open sync setup again to see its current state.',
  reauth_required: 'Sign in again with the same Google account to continue syncing.',
  superseded: 'The signed-in account changed while this was running. Nothing was applied.',
  consent_changed: 'Sync was changed on another device meanwhile. Start again to see the current state.',
  not_previewed: 'This preview is no longer current. Start again.',
  storage_failed: 'History could not be saved. Check free space and folder permissions; original recordings are retained.',
  invalid_response: 'The sync service sent an unexpected reply. Nothing was applied.',
  unavailable: 'Backup and sync are unavailable right now.',
};

export const FAILED = 'That did not work. Nothing was changed.';
const LONGEST_SHOWN = 299;

// A code's sentence; another text short enough is the native side's own sentence, shown as it is.
export function syncErrorText(error: unknown): string {
  if (typeof error !== 'string' || error === '') return FAILED;
  return SYNC_ERRORS[error] ?? (chars(error).length <= LONGEST_SHOWN ? error : FAILED);
}

const APPLY_ERRORS: Readonly<Record<string, string>> = {
  stale_preview: 'Your settings changed after this preview. Nothing was applied; start again to see a fresh preview.',
  conflict: 'Choose which version to keep for every entry marked “Differs”.',
  storage_failed: 'The change could not be saved, so everything was left as it was.',
  unsupported_version: `This came from a newer version of ${PRODUCT_NAME}. Nothing was applied.`,
  invalid: 'The result would exceed the dictionary’s limits (200 entries of each kind). Nothing was applied.',
};

export function applyErrorText(reason: string): string | null {
  return APPLY_ERRORS[reason] ?? null;
}

// The sentence of an applied receipt: the prefix, the settings kept but not applied, and the undo.
export function resultSentence(prefix: string, outcomes: Readonly<Record<string, Outcome>>): string {
  const kept = Object.values(outcomes).filter((o) => o.outcome === 'preserved' || o.outcome === 'partial').length;
  let out = prefix;
  if (kept === 1) out += ` ${kept} setting was kept but not applied; see “Not applied on this device”.`;
  else if (kept > 1) out += ` ${kept} settings were kept but not applied; see “Not applied on this device”.`;
  return `${out} You can undo it below.`;
}
