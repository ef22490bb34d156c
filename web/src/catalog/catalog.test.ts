import { describe, expect, it } from 'vitest';
import {
  applyPreset,
  buildPageCatalog,
  INPUT_UNSUPPORTED,
  languageProblem,
  NO_CAPABILITIES,
  pageCatalog,
  TRANSLATION_UNSUPPORTED,
  type OutputLanguage,
} from './catalog';

const preserve: OutputLanguage = { mode: 'preserve' };

describe('pageCatalog', () => {
  it('holds the presets, the cloud rows in order, then one row per local speech model', () => {
    expect(pageCatalog.presets.map((p) => p.id)).toEqual(['en', 'he', 'mixed']);
    const providers = pageCatalog.models.map((r) => r.selection.provider);
    const firstLocal = providers.indexOf('local');
    expect(providers.slice(0, firstLocal)).toEqual(['openai', 'openai', 'openai', 'openai', 'gemini', 'grok']);
    expect(providers.slice(firstLocal).every((p) => p === 'local')).toBe(true);
    expect(providers.length - firstLocal).toBe(37);
    // The language document's own local rows give way to the local catalogue.
    const ivrit = pageCatalog.models.filter((r) => r.selection.model === 'ivrit-turbo');
    expect(ivrit.map((r) => r.language_control)).toEqual(['Hebrew fine-tune. English and mixed speech are not enabled.']);
  });

  it('reads only the local fields it needs and names a model by its id when it has no display name', () => {
    const built = buildPageCatalog({ presets: [], models: [] }, [
      { id: 'a', display_name: 'Model A', input_languages: ['en'], notes: 'English only.', bytes: 12, sha256: 'x' },
      { id: 'b', input_languages: ['he'], notes: 'Hebrew.' },
    ]);
    expect(built.models.map((r) => [r.display_name, r.language_control, r.execution_location])).toEqual([
      ['Model A', 'English only.', 'self_hosted_server'],
      ['b', 'Hebrew.', 'self_hosted_server'],
    ]);
  });

  it('refuses a catalogue document with an unknown language', () => {
    expect(() => buildPageCatalog({ presets: [], models: [] }, [{ id: 'a', input_languages: ['fr'], notes: '' }])).toThrow(
      /input_languages/,
    );
  });
});

describe('languageProblem', () => {
  it.each([
    ['grok with Hebrew', { provider: 'grok', model: 'grok-voice-transcribe-2.0' }, 'he', preserve, INPUT_UNSUPPORTED],
    ['grok with English', { provider: 'grok', model: 'grok-voice-transcribe-2.0' }, 'en', preserve, null],
    ['translation is never supported', { provider: 'openai', model: 'whisper-1' }, 'en', { mode: 'translate', language: 'he' }, TRANSLATION_UNSUPPORTED],
    ['unknown local model', { provider: 'local', model: 'not-a-model' }, 'en', preserve, NO_CAPABILITIES],
    ['English-only local model with mixed', { provider: 'local', model: 'whisper-base-en' }, 'mixed', preserve, INPUT_UNSUPPORTED],
    ['multilingual local model with Hebrew', { provider: 'local', model: 'whisper-large-v3-turbo' }, 'he', preserve, null],
  ] as const)('%s', (_name, selection, input, output, problem) => {
    expect(languageProblem(pageCatalog, { selection, input_language: input, output_language: output })).toBe(problem);
  });

  it('applyPreset copies the preset languages into the transcription settings', () => {
    const settings = {
      ui_language: 'en',
      transcription: { input_language: 'en' as const, output_language: { mode: 'translate', language: 'he' } as OutputLanguage, vocabulary: null },
    };
    const mixed = applyPreset(pageCatalog, settings, 'mixed');
    expect(mixed.transcription).toEqual({ input_language: 'mixed', output_language: { mode: 'preserve' }, vocabulary: null });
    mixed.transcription.output_language = { mode: 'translate', language: 'en' };
    expect(pageCatalog.presets[2]?.output_language).toEqual({ mode: 'preserve' });
  });
});
