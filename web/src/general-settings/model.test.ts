import { describe, expect, it } from 'vitest';
import type { LanguageCatalog } from '../catalog/build';
import { cleanupEntries, cleanupKeyDetail, cleanupSetting, languageNote, outputEntries, outputSetting, outputValue, presetLabel } from './model';

const CATALOG = {
  presets: [
    { id: 'english', label: 'English', input_language: 'en' },
    { id: 'hebrew', label: 'Hebrew', input_language: 'he' },
  ],
  models: [
    { selection: { provider: 'openai', model: 'gpt-transcribe' }, input_languages: ['en', 'he'], translation_targets: ['en'], execution_location: 'cloud', language_control: 'Language is detected.', display_name: 'GPT' },
    { selection: { provider: 'local', model: 'ivrit-turbo' }, input_languages: ['he'], translation_targets: [], execution_location: 'self_hosted_server', language_control: 'Hebrew only.', display_name: 'Ivrit' },
  ],
} as unknown as LanguageCatalog;

describe('language rows', () => {
  it('prefers the capability issue, else says where inference runs', () => {
    expect(languageNote(CATALOG, { provider: 'openai', model: 'gpt-transcribe' }, 'Pick another.')).toEqual({ text: 'Pick another.', alert: true });
    expect(languageNote(CATALOG, { provider: 'openai', model: 'gpt-transcribe' }, null)).toEqual({ text: 'Cloud inference. Language is detected.', alert: false });
    expect(languageNote(CATALOG, { provider: 'local', model: 'ivrit-turbo' }, null)).toEqual({ text: 'Inference on the self-hosted server. Hebrew only.', alert: false });
    expect(languageNote(CATALOG, { provider: 'x', model: 'y' }, null)).toBeNull();
    expect(presetLabel(CATALOG, 'he')).toBe('Hebrew');
  });

  it('offers translations the model lists and marks the others', () => {
    expect(outputEntries(CATALOG, { provider: 'openai', model: 'gpt-transcribe' })).toEqual([
      { id: 'preserve', label: 'Preserve spoken language', disabled: false },
      { id: 'en', label: 'Translate to English', disabled: false },
      { id: 'he', label: 'Translate to Hebrew (unavailable for this model)', disabled: true },
    ]);
    expect(outputValue({ mode: 'translate', language: 'he' })).toBe('he');
    expect(outputValue({ mode: 'preserve' })).toBe('preserve');
    expect(outputSetting('en')).toEqual({ mode: 'translate', language: 'en' });
  });
});

describe('cleanup rows', () => {
  const CHOICES = [
    { selection: { provider: 'openai', model: 'gpt-small' }, configured: true },
    { selection: { provider: 'gemini', model: 'flash' }, configured: false },
  ];

  it('lists Off, an unavailable current selection, then every choice', () => {
    const entries = cleanupEntries(CHOICES, { provider: 'grok', model: 'old' });
    expect(entries.map((e) => e.label)).toEqual(['Off', 'old · unavailable', 'gpt-small · OpenAI', 'flash · Gemini · key needed']);
    expect(cleanupEntries(CHOICES, { provider: 'openai', model: 'gpt-small' })).toHaveLength(3);
    expect(cleanupSetting(entries[0]!)).toEqual({ mode: 'off' });
    expect(cleanupSetting(entries[3]!)).toEqual({ mode: 'enabled', selection: { provider: 'gemini', model: 'flash' } });
  });

  it.each([
    [{ provider: 'gemini', model: 'flash' }, 'Gemini has no key yet, so cleanup cannot run. Add it in API keys.', 'Add Gemini key…'],
    [{ provider: 'openai', model: 'gpt-small' }, 'Cleanup uses the same provider keys as transcription and text processing.', 'Manage API keys'],
    [null, 'Cleanup uses the same provider keys as transcription and text processing.', 'Manage API keys'],
  ])('the key row for %j', (current, detail, action) => {
    expect(cleanupKeyDetail(CHOICES, current)).toEqual({ detail, action });
  });
});
