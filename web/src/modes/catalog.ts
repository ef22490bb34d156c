// The modes editor's pure part: the catalogue as the page holds it, its normalisation, the dirty
// test, the model list entries, the waits, and the derived values of the edited profile. No React,
// no requests. The server repeats every check; these only shape what the user is offered.
import { defaultFormatting, fallbackWaitBounds, polishWaitMs, type ModeContext } from '../bridge/modes';
import { isRecord } from '../bridge/api';

export type ModeKind = 'regular' | 'super' | 'command';
export const MODE_KINDS: readonly ModeKind[] = ['regular', 'super', 'command'];
export const BUILT_IN_IDS: readonly string[] = ['regular', 'super', 'command'];
export const MAX_PROFILES = 100;
export const MAX_PROMPT_VERSIONS = 10;

export interface ModelSelection {
  provider: string;
  model: string;
}

export interface Formatting {
  rewrite: string;
  layout: string;
  lists: boolean;
  remove_fillers: boolean;
  self_corrections: boolean;
  spoken_punctuation: boolean;
}

export interface ContextPolicy {
  selected_text: boolean;
  application: boolean;
  clipboard: boolean;
}

export interface PromptVersion {
  id: string;
  name: string;
  instructions: string;
  formatting: Formatting;
  fast_processing: boolean;
  created_at_ms: number;
}

// Fields the editor does not touch travel through unchanged, so the server sees what it sent.
export interface ModeProfile {
  id: string;
  revision: number;
  name: string;
  kind: ModeKind;
  instructions: string;
  text_model: ModelSelection | null;
  context: ContextPolicy;
  shortcut: string | null;
  formatting: Formatting;
  process_while_speaking: boolean;
  fast_processing: boolean;
  prompt_versions?: PromptVersion[];
  fallback_model?: ModelSelection | null;
  fallback_after_ms?: number | null;
  polish_timeout_ms?: number | null;
  polish_check?: string;
}

export interface ModeSettings {
  revision: number;
  active: string;
  profiles: ModeProfile[];
}

export const LOAD_FAILED = 'The mode settings answer was not understood.';

// Reads the route's or the command's answer; the shape is the server's, so only the outer form is
// checked here and a wrong one is an error, not a crash further down.
export function readSettings(value: unknown): ModeSettings {
  if (!isRecord(value) || typeof value.active !== 'string' || !Array.isArray(value.profiles) || !value.profiles.every((p) => isRecord(p) && typeof p.id === 'string')) {
    throw new Error(LOAD_FAILED);
  }
  return normalise(value as unknown as ModeSettings);
}

// Every catalogue the editor receives goes through here. A missing `fast_processing` is false, as
// the server reads it: defaulting it to true here would make the first save quietly turn Fast on.
export function normaliseProfile(profile: ModeProfile): ModeProfile {
  const raw = profile as Partial<ModeProfile>;
  return {
    ...profile,
    formatting: { ...defaultFormatting, ...(raw.formatting ?? {}) },
    process_while_speaking: raw.process_while_speaking ?? false,
    fast_processing: raw.fast_processing ?? false,
  };
}

export function normalise(settings: ModeSettings): ModeSettings {
  return { ...settings, profiles: settings.profiles.map(normaliseProfile) };
}

// A plain comparison of the two serialisations, so edits undone by hand leave the draft clean.
export function isDirty(draft: ModeSettings | null, saved: ModeSettings | null): boolean {
  return draft !== null && JSON.stringify(draft) !== JSON.stringify(saved);
}

export function patchProfile(settings: ModeSettings, id: string, patch: Partial<ModeProfile>): ModeSettings {
  return { ...settings, profiles: settings.profiles.map((p) => (p.id === id ? { ...p, ...patch } : p)) };
}

export function patchFormatting(profile: ModeProfile, patch: Partial<Formatting>): Partial<ModeProfile> {
  return { formatting: { ...defaultFormatting, ...profile.formatting, ...patch } };
}

// One element of the providers answer.
export interface ModelChoice {
  selection: ModelSelection;
  configured: boolean;
  execution_location: string;
  custom: { fast: string; balanced: string } | null;
}

function isSelection(value: unknown): value is ModelSelection {
  return isRecord(value) && typeof value.provider === 'string' && typeof value.model === 'string';
}

// Entries of another shape are left out rather than failing the whole list.
export function readChoices(value: unknown): ModelChoice[] {
  if (!Array.isArray(value)) return [];
  const out: ModelChoice[] = [];
  for (const item of value) {
    if (!isRecord(item) || !isSelection(item.selection) || typeof item.configured !== 'boolean') continue;
    const custom = isRecord(item.custom) && typeof item.custom.fast === 'string' && typeof item.custom.balanced === 'string' ? { fast: item.custom.fast, balanced: item.custom.balanced } : null;
    out.push({
      selection: { provider: item.selection.provider, model: item.selection.model },
      configured: item.configured,
      execution_location: typeof item.execution_location === 'string' ? item.execution_location : '',
      custom,
    });
  }
  return out;
}

export const sameSelection = (a: ModelSelection | null | undefined, b: ModelSelection | null | undefined) =>
  a !== null && a !== undefined && b !== null && b !== undefined && a.provider === b.provider && a.model === b.model;

export const choiceOf = (choices: readonly ModelChoice[], selection: ModelSelection | null | undefined) =>
  choices.find((c) => sameSelection(c.selection, selection)) ?? null;

export function isReady(profile: ModeProfile, choices: readonly ModelChoice[]): boolean {
  return profile.kind === 'regular' || choiceOf(choices, profile.text_model)?.configured === true;
}

export function fallbackReady(profile: ModeProfile, choices: readonly ModelChoice[]): boolean {
  return choices.some((c) => c.configured && sameSelection(c.selection, profile.fallback_model));
}

// The polishing wait the run will use; 0 for a profile that polishes nothing.
export function effectiveWaitMs(profile: ModeProfile): number {
  return polishWaitMs(profile);
}

export interface ModelEntry {
  value: string;
  label: string;
}

export const selectionValue = (s: ModelSelection) => `${s.provider}/${s.model}`;

// Only the first "/" separates: OpenRouter model ids carry their own.
export function splitValue(value: string): ModelSelection | null {
  if (value === '') return null;
  const at = value.indexOf('/');
  if (at < 0) return null;
  return { provider: value.slice(0, at), model: value.slice(at + 1) };
}

function where(provider: string): string {
  if (provider === 'local') return 'local';
  if (provider === 'openrouter') return 'OpenRouter';
  return 'cloud';
}

export function modelEntries(choices: readonly ModelChoice[], current: ModelSelection | null | undefined, placeholder: string, cloudOnly: boolean): ModelEntry[] {
  const listed = cloudOnly ? choices.filter((c) => c.execution_location === 'cloud') : choices;
  const entries: ModelEntry[] = [{ value: '', label: placeholder }];
  if (current !== null && current !== undefined && !listed.some((c) => sameSelection(c.selection, current))) {
    entries.push({ value: selectionValue(current), label: `${current.model} · unavailable` });
  }
  for (const c of listed) {
    let label = `${c.selection.model} · ${where(c.selection.provider)}`;
    if (c.custom !== null) label += ' · custom';
    if (!c.configured) label += c.selection.provider === 'local' ? ' · download needed' : ' · key needed';
    entries.push({ value: selectionValue(c.selection), label });
  }
  return entries;
}

// Seconds typed into the fallback wait; null leaves the value as it was (an unfinished entry).
export function fallbackWaitFromSeconds(seconds: number): number | null {
  if (!Number.isFinite(seconds)) return null;
  return Math.min(fallbackWaitBounds.max, Math.max(fallbackWaitBounds.min, Math.round(seconds * 1000)));
}

export function polishWaitFromSeconds(seconds: number): number | null {
  if (!Number.isFinite(seconds)) return null;
  return Math.min(30_000, Math.max(1000, Math.round(seconds * 1000)));
}

export const secondsText = (ms: number) => (ms / 1000).toFixed(2);

export function polishWaitDetail(profile: ModeProfile): string {
  return `Up to ${secondsText(effectiveWaitMs(profile))} seconds after transcription. If neither model returns valid text, use the original with your corrections and snippets. A backup still answering gets 3 seconds from when it joined, so this wait grows when the primary fails or is slow.`;
}

export function defaultInstructions(defaults: ModeSettings | null, kind: ModeKind): string | null {
  return defaults?.profiles.find((p) => p.kind === kind)?.instructions ?? null;
}

// A copy of the edited profile as a new, unsaved mode.
export function duplicate(settings: ModeSettings, id: string, newId: string): ModeSettings {
  const source = settings.profiles.find((p) => p.id === id);
  if (source === undefined || settings.profiles.length >= MAX_PROFILES) return settings;
  return { ...settings, profiles: [...settings.profiles, { ...source, id: newId, revision: 1, shortcut: null, name: `${source.name} copy` }] };
}

// "Discard changes": the editing id falls back to the stored active profile when the edited one
// exists only in the draft.
export function discard(saved: ModeSettings, editing: string): { draft: ModeSettings; editing: string } {
  return { draft: saved, editing: saved.profiles.some((p) => p.id === editing) ? editing : saved.active };
}

export const KIND_SUBTITLES: Record<ModeKind, string> = {
  regular: 'Your words, with your dictionary’s fixes',
  command: 'An instruction for the selected text',
  super: 'Punctuation and flow',
};

export const BEHAVIOR_LABELS: Record<ModeKind, string> = { regular: 'Regular dictation', super: 'Custom dictation', command: 'Command' };

export const CHECK_TEXT = 'שלום hello i wanted to confirm our meeting tomorrow';

// The profile a model check sends: the built-in super profile (or the edited one as super) with
// only the model under check.
export function checkProfile(defaults: ModeSettings | null, edited: ModeProfile, model: ModelSelection): ModeProfile {
  const base = defaults?.profiles.find((p) => p.kind === 'super') ?? { ...edited, kind: 'super' as const };
  return { ...base, text_model: model, fallback_model: null, process_while_speaking: false };
}

export const emptyPreviewContext = (selected = ''): ModeContext => ({ application: '', selected_text: selected, clipboard: '' });

export function activeName(settings: ModeSettings): string {
  return settings.profiles.find((p) => p.id === settings.active)?.name ?? settings.active;
}
