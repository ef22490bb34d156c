// Export and import of the whole catalogue as a file. Import only adds copies to the draft; the
// save path checks them again before anything is stored.
import { isRecord } from '../bridge/api';
import { MAX_PROFILES, normalise, type ModeProfile, type ModeSettings } from './catalog';

export const EXPORT_FILE = 'quillo-modes.json';
export const MAX_IMPORT_BYTES = 256 * 1024;
export const TOO_LARGE = 'Mode settings file exceeds 256 KiB.';
export const NOT_AN_EXPORT = 'Choose a Pellwick Ziduvid mode-settings export.';
export const INVALID_PROFILES = 'The export contains invalid or excessive mode profiles.';
export const IMPORTED = 'Imported as new profiles. Review and save to apply.';

export function exportText(draft: ModeSettings): string {
  return JSON.stringify({ api_version: '1', data: draft }, null, 2);
}

const TEXT_PROVIDERS = ['openai', 'gemini', 'grok', 'local', 'openrouter'];
const CLOUD_PROVIDERS = ['openai', 'gemini', 'grok', 'openrouter'];

const isBool = (v: unknown) => typeof v === 'boolean';
const absentOrBool = (v: unknown) => v === undefined || isBool(v);

function selectionIn(value: unknown, providers: readonly string[]): boolean {
  return isRecord(value) && typeof value.provider === 'string' && providers.includes(value.provider) && typeof value.model === 'string';
}

function formattingShape(value: unknown): boolean {
  if (value === undefined) return true;
  if (!isRecord(value)) return false;
  return (
    typeof value.rewrite === 'string' &&
    ['light', 'polished', 'concise'].includes(value.rewrite) &&
    typeof value.layout === 'string' &&
    ['automatic', 'single_line'].includes(value.layout) &&
    isBool(value.lists) &&
    isBool(value.remove_fillers) &&
    isBool(value.self_corrections) &&
    isBool(value.spoken_punctuation)
  );
}

export function profileShapeOk(value: unknown): boolean {
  if (!isRecord(value)) return false;
  const { name, instructions, kind, context, text_model, fallback_model } = value;
  if (typeof name !== 'string' || typeof instructions !== 'string') return false;
  if (typeof kind !== 'string' || !['regular', 'super', 'command'].includes(kind)) return false;
  if (!isRecord(context) || !isBool(context.selected_text) || !isBool(context.application) || !isBool(context.clipboard)) return false;
  // Present and null means "no model"; absent is a file this page did not write.
  if (!('text_model' in value) || (text_model !== null && !selectionIn(text_model, TEXT_PROVIDERS))) return false;
  if (fallback_model !== undefined && fallback_model !== null && !selectionIn(fallback_model, CLOUD_PROVIDERS)) return false;
  return formattingShape(value.formatting) && absentOrBool(value.process_while_speaking) && absentOrBool(value.fast_processing);
}

export type ImportOutcome = { ok: true; draft: ModeSettings } | { ok: false; error: string };

// The steps stop at the first failure; `size` is the file's byte size, checked before it is read.
export function importSize(size: number): string | null {
  return size > MAX_IMPORT_BYTES ? TOO_LARGE : null;
}

export function importText(draft: ModeSettings, text: string, newId: () => string): ImportOutcome {
  if (new TextEncoder().encode(text).length > MAX_IMPORT_BYTES) return { ok: false, error: TOO_LARGE };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  if (!isRecord(parsed) || parsed.api_version !== '1' || !isRecord(parsed.data) || !Array.isArray(parsed.data.profiles)) {
    return { ok: false, error: NOT_AN_EXPORT };
  }
  const incoming: unknown[] = parsed.data.profiles;
  if (!incoming.every(profileShapeOk) || incoming.length + draft.profiles.length > MAX_PROFILES) {
    return { ok: false, error: INVALID_PROFILES };
  }
  const added = (incoming as ModeProfile[]).map((p) => ({ ...p, id: newId(), revision: 1, shortcut: null, process_while_speaking: false }));
  return { ok: true, draft: normalise({ ...draft, profiles: [...draft.profiles, ...added] }) };
}
