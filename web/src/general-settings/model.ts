// The language and transcript cleanup rows of General: the language note, the output entries, and
// the cleanup model entries with what choosing one sets. Pure.
import { findCapabilities, type LanguageCatalog, type ModelSelection } from '../catalog/build';
import { providerLabel } from '../setup/labels';

export function languageNote(catalog: LanguageCatalog, selection: ModelSelection, issue: string | null): { text: string; alert: boolean } | null {
  if (issue !== null) return { text: issue, alert: true };
  const row = findCapabilities(catalog, selection);
  if (row === null) return null;
  const where = row.execution_location === 'cloud' ? 'Cloud inference.' : 'Inference on the self-hosted server.';
  return { text: `${where} ${row.language_control}`, alert: false };
}

export function presetLabel(catalog: LanguageCatalog, inputLanguage: string): string {
  return catalog.presets.find((p) => p.input_language === inputLanguage)?.label ?? inputLanguage;
}

export interface OutputEntry {
  id: 'preserve' | 'en' | 'he';
  label: string;
  disabled: boolean;
}

export function outputEntries(catalog: LanguageCatalog, selection: ModelSelection): OutputEntry[] {
  const targets = findCapabilities(catalog, selection)?.translation_targets ?? [];
  const translate = (id: 'en' | 'he', label: string): OutputEntry => {
    const ok = targets.includes(id);
    return { id, label: ok ? label : `${label} (unavailable for this model)`, disabled: !ok };
  };
  return [{ id: 'preserve', label: 'Preserve spoken language', disabled: false }, translate('en', 'Translate to English'), translate('he', 'Translate to Hebrew')];
}

export function outputValue(output: unknown): OutputEntry['id'] {
  if (typeof output === 'object' && output !== null && (output as { mode?: unknown }).mode === 'translate') {
    const language = (output as { language?: unknown }).language;
    if (language === 'en' || language === 'he') return language;
  }
  return 'preserve';
}

export function outputSetting(id: OutputEntry['id']): { mode: 'preserve' } | { mode: 'translate'; language: 'en' | 'he' } {
  return id === 'preserve' ? { mode: 'preserve' } : { mode: 'translate', language: id };
}

export interface CleanupChoice {
  selection: ModelSelection;
  configured: boolean;
}

export interface CleanupEntry {
  value: string;
  label: string;
  selection: ModelSelection | null;
}

const key = (s: ModelSelection) => `${s.provider}/${s.model}`;

export function cleanupSelection(cleanup: unknown): ModelSelection | null {
  if (typeof cleanup !== 'object' || cleanup === null) return null;
  const c = cleanup as { mode?: unknown; selection?: unknown };
  const s = c.selection as { provider?: unknown; model?: unknown } | undefined;
  return c.mode === 'enabled' && typeof s?.provider === 'string' && typeof s.model === 'string' ? { provider: s.provider, model: s.model } : null;
}

// "Off", the current selection when no choice offers it, then every choice.
export function cleanupEntries(choices: readonly CleanupChoice[], current: ModelSelection | null): CleanupEntry[] {
  const out: CleanupEntry[] = [{ value: 'off', label: 'Off', selection: null }];
  if (current !== null && !choices.some((c) => key(c.selection) === key(current))) {
    out.push({ value: key(current), label: `${current.model} · unavailable`, selection: current });
  }
  for (const c of choices) {
    out.push({ value: key(c.selection), label: `${c.selection.model} · ${providerLabel(c.selection.provider)}${c.configured ? '' : ' · key needed'}`, selection: c.selection });
  }
  return out;
}

export function cleanupValue(current: ModelSelection | null): string {
  return current === null ? 'off' : key(current);
}

export function cleanupSetting(entry: CleanupEntry): { mode: 'off' } | { mode: 'enabled'; selection: ModelSelection } {
  return entry.selection === null ? { mode: 'off' } : { mode: 'enabled', selection: entry.selection };
}

// The "Provider key" row: whether the chosen cleanup model's provider lacks a key.
export function cleanupKeyDetail(choices: readonly CleanupChoice[], current: ModelSelection | null): { detail: string; action: string } {
  const chosen = current === null ? undefined : choices.find((c) => key(c.selection) === key(current));
  if (current !== null && chosen !== undefined && !chosen.configured) {
    const name = providerLabel(current.provider);
    return { detail: `${name} has no key yet, so cleanup cannot run. Add it in API keys.`, action: `Add ${name} key…` };
  }
  return { detail: 'Cleanup uses the same provider keys as transcription and text processing.', action: 'Manage API keys' };
}
