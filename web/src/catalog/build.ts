// How the page's catalogue is made from the two catalogue documents, and the three operations the
// screens use. Pure functions.

import { isRecord } from '../bridge/api';

export type InputLanguage = 'en' | 'he' | 'mixed';
export type TextLanguage = 'en' | 'he';
export type OutputLanguage = { mode: 'preserve' } | { mode: 'translate'; language: TextLanguage };

export interface ModelSelection {
  provider: string;
  model: string;
}

export interface LanguagePreset {
  id: string;
  label: string;
  input_language: InputLanguage;
  output_language: OutputLanguage;
  task: 'transcribe';
  language_hints: TextLanguage[];
  description: string;
}

export interface CapabilityRow {
  selection: ModelSelection;
  input_languages: InputLanguage[];
  translation_targets: TextLanguage[];
  execution_location: 'cloud' | 'self_hosted_server';
  language_control: string;
  // The name to show; the local catalogue's display name, else the model id.
  display_name: string;
}

export interface LanguageCatalog {
  presets: LanguagePreset[];
  models: CapabilityRow[];
}

export interface TranscriptionLanguageSettings {
  selection: ModelSelection;
  input_language: InputLanguage;
  output_language: OutputLanguage;
}

const INPUT: readonly string[] = ['en', 'he', 'mixed'];
const TEXT: readonly string[] = ['en', 'he'];

class CatalogError extends Error {}

function fail(what: string): never {
  throw new CatalogError(`Invalid catalogue document: ${what}`);
}

function str(value: unknown, what: string): string {
  return typeof value === 'string' ? value : fail(what);
}

function list<T extends string>(value: unknown, allowed: readonly string[], what: string): T[] {
  if (!Array.isArray(value)) fail(what);
  return value.map((v) => (typeof v === 'string' && allowed.includes(v) ? (v as T) : fail(what)));
}

function outputLanguage(value: unknown): OutputLanguage {
  if (!isRecord(value)) fail('output_language');
  if (value.mode === 'preserve') return { mode: 'preserve' };
  if (value.mode === 'translate' && typeof value.language === 'string' && TEXT.includes(value.language)) {
    return { mode: 'translate', language: value.language as TextLanguage };
  }
  return fail('output_language');
}

function selection(value: unknown): ModelSelection {
  if (!isRecord(value)) fail('selection');
  return { provider: str(value.provider, 'selection.provider'), model: str(value.model, 'selection.model') };
}

// Build-time input: a document that does not have the expected shape stops the build (and the
// tests) rather than shipping a page that disagrees with the native side.
export function buildPageCatalog(languageDocument: unknown, localModels: unknown): LanguageCatalog {
  if (!isRecord(languageDocument) || !Array.isArray(languageDocument.presets) || !Array.isArray(languageDocument.models)) {
    fail('language catalogue');
  }
  if (!Array.isArray(localModels)) fail('local model catalogue');
  const presets = languageDocument.presets.map((p): LanguagePreset => {
    if (!isRecord(p) || p.task !== 'transcribe') fail('preset');
    const input = str(p.input_language, 'preset input_language');
    if (!INPUT.includes(input)) fail('preset input_language');
    return {
      id: str(p.id, 'preset id'),
      label: str(p.label, 'preset label'),
      input_language: input as InputLanguage,
      output_language: outputLanguage(p.output_language),
      task: 'transcribe',
      language_hints: list<TextLanguage>(p.language_hints, TEXT, 'language_hints'),
      description: str(p.description, 'preset description'),
    };
  });
  const cloud = languageDocument.models
    .map((m): CapabilityRow => {
      if (!isRecord(m)) fail('model row');
      const location = m.execution_location;
      if (location !== 'cloud' && location !== 'self_hosted_server') fail('execution_location');
      const sel = selection(m.selection);
      return {
        selection: sel,
        input_languages: list<InputLanguage>(m.input_languages, INPUT, 'input_languages'),
        translation_targets: list<TextLanguage>(m.translation_targets, TEXT, 'translation_targets'),
        execution_location: location,
        language_control: str(m.language_control, 'language_control'),
        display_name: sel.model,
      };
    })
    .filter((row) => row.selection.provider !== 'local');
  const local = localModels.map((entry): CapabilityRow => {
    if (!isRecord(entry)) fail('local model');
    const id = str(entry.id, 'local model id');
    return {
      selection: { provider: 'local', model: id },
      input_languages: list<InputLanguage>(entry.input_languages, INPUT, 'local input_languages'),
      translation_targets: [],
      execution_location: 'self_hosted_server',
      language_control: str(entry.notes, 'local notes'),
      display_name: entry.display_name === undefined ? id : str(entry.display_name, 'display_name'),
    };
  });
  return { presets, models: [...cloud, ...local] };
}

export function findCapabilities(catalog: LanguageCatalog, wanted: ModelSelection): CapabilityRow | null {
  return catalog.models.find((r) => r.selection.provider === wanted.provider && r.selection.model === wanted.model) ?? null;
}

export function applyPreset<S extends { transcription: { input_language: InputLanguage; output_language: OutputLanguage } }>(
  catalog: LanguageCatalog,
  settings: S,
  presetId: string,
): S {
  const preset = catalog.presets.find((p) => p.id === presetId);
  if (preset === undefined) return settings;
  return {
    ...settings,
    transcription: {
      ...settings.transcription,
      input_language: preset.input_language,
      output_language: { ...preset.output_language },
    },
  };
}

export const NO_CAPABILITIES = 'The selected model has no registered language capabilities.';
export const INPUT_UNSUPPORTED = 'The selected model does not support this input language. ivrit-turbo supports Hebrew only.';
export const TRANSLATION_UNSUPPORTED =
  'Translation is explicitly selected but is not supported by this adapter. Select preserved spoken language.';

export function languageProblem(catalog: LanguageCatalog, settings: TranscriptionLanguageSettings): string | null {
  const row = findCapabilities(catalog, settings.selection);
  if (row === null) return NO_CAPABILITIES;
  if (!row.input_languages.includes(settings.input_language)) return INPUT_UNSUPPORTED;
  const out = settings.output_language;
  if (out.mode === 'translate' && !row.translation_targets.includes(out.language)) return TRANSLATION_UNSUPPORTED;
  return null;
}
