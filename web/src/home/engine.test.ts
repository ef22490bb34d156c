import { describe, expect, it } from 'vitest';
import type { LanguageCatalog } from '../catalog/catalog';
import { engineEntries, modeReady, type EngineProvider } from './engine';

const catalog: LanguageCatalog = {
  presets: [],
  models: [
    { selection: { provider: 'local', model: 'turbo' }, input_languages: ['en', 'he', 'mixed'], translation_targets: [], execution_location: 'self_hosted_server', language_control: 'hint', display_name: 'Turbo' },
    { selection: { provider: 'local', model: 'ivrit' }, input_languages: ['he'], translation_targets: [], execution_location: 'self_hosted_server', language_control: 'hint', display_name: 'Ivrit' },
    { selection: { provider: 'openai', model: 'he-only' }, input_languages: ['he'], translation_targets: [], execution_location: 'cloud', language_control: 'hint', display_name: 'He' },
    { selection: { provider: 'openai', model: 'whisper-1' }, input_languages: ['en', 'he'], translation_targets: [], execution_location: 'cloud', language_control: 'hint', display_name: 'Whisper' },
  ],
};

const providers: EngineProvider[] = [
  { id: 'local', name: 'Local', configured: true, available: true, models: ['ivrit', 'turbo'] },
  { id: 'openai', name: 'OpenAI', configured: true, available: false, models: ['he-only', 'whisper-1'] },
  { id: 'gemini', name: 'Gemini', configured: false, available: false, models: ['g'] },
  { id: 'xai', name: 'xAI', configured: true, available: true, models: ['grok-stt'] },
];

const view = (entries: ReturnType<typeof engineEntries>) => entries.map((e) => `${e.selection.provider}/${e.selection.model}: ${e.detail}`);

describe('engineEntries', () => {
  it('lists the current one, the loaded local model and each configured cloud model that understands the language', () => {
    expect(view(engineEntries({ provider: 'local', model: 'turbo' }, true, 'en', providers, catalog))).toEqual([
      'local/turbo: on this computer · ready',
      'openai/whisper-1: Cloud · OpenAI · key not checked yet',
      'xai/grok-stt: Cloud · xAI',
    ]);
    expect(view(engineEntries({ provider: 'openai', model: 'whisper-1' }, false, 'he', providers, catalog))).toEqual([
      'openai/whisper-1: Cloud · not verified',
      'local/ivrit: on this computer · loaded',
      'openai/he-only: Cloud · OpenAI · key not checked yet',
      'xai/grok-stt: Cloud · xAI',
    ]);
    expect(view(engineEntries({ provider: 'xai', model: 'grok-stt' }, true, 'en', [], catalog))).toEqual(['xai/grok-stt: Cloud']);
    expect(view(engineEntries({ provider: 'local', model: 'turbo' }, false, 'en', [], catalog))).toEqual(['local/turbo: on this computer · not ready']);
  });
});

describe('modeReady', () => {
  const model = { provider: 'openai', model: 'gpt-4o-mini' };
  it.each([
    ['regular needs nothing', { kind: 'regular', text_model: null }, [], true],
    ['super without a model', { kind: 'super', text_model: null }, [{ configured: true, selection: model }], false],
    ['super with its model configured', { kind: 'super', text_model: model }, [{ configured: true, selection: model }], true],
    ['super with its model not configured', { kind: 'super', text_model: model }, [{ configured: false, selection: model }], false],
    ['command with another model', { kind: 'command', text_model: model }, [{ configured: true, selection: { ...model, model: 'x' } }], false],
  ] as const)('%s', (_name, profile, list, ready) => {
    expect(modeReady(profile, list)).toBe(ready);
  });
});
