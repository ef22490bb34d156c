import { describe, expect, it } from 'vitest';
import type { ModeProfile, ModeSettings } from '../modes/catalog';
import { cloudEntry } from '../setup/fixtures';
import { cleanupProvider, missingKeyAlert, providerUses, removalQuestion, usesLine } from './model';

const mode = (name: string, text: string | null, fallback: string | null = null) =>
  ({ id: name.toLowerCase(), name, text_model: text === null ? null : { provider: text, model: 'm' }, fallback_model: fallback === null ? null : { provider: fallback, model: 'f' } }) as ModeProfile;
const MODES = { revision: 1, active: 'regular', profiles: [mode('Regular', null), mode('Super', 'openai'), mode('Command', 'gemini', 'openai'), mode('Notes', 'grok')] } as ModeSettings;

describe('uses of a provider', () => {
  it.each([
    ['openai', { speechProvider: 'openai', cleanupProvider: 'openai' }, ['the speech engine', 'transcript cleanup', 'Super', 'Command']],
    ['gemini', { speechProvider: 'openai', cleanupProvider: 'gemini' }, ['transcript cleanup', 'Command']],
    ['grok', { speechProvider: 'grok', cleanupProvider: null }, ['the speech engine', 'Notes']],
    ['openrouter', { speechProvider: 'local', cleanupProvider: null }, []],
  ])('%s', (provider, facts, uses) => {
    expect(providerUses(provider, { ...facts, modes: MODES })).toEqual(uses);
  });

  it('names cleanup only when it is enabled', () => {
    expect(cleanupProvider({ mode: 'enabled', selection: { provider: 'gemini', model: 'x' } })).toBe('gemini');
    expect(cleanupProvider({ mode: 'off', selection: { provider: 'gemini', model: 'x' } })).toBeNull();
    expect(cleanupProvider(undefined)).toBeNull();
  });

  it('builds the facts, the alert and the removal question from the uses', () => {
    const uses = ['the speech engine', 'transcript cleanup', 'Super', 'Command'];
    expect(usesLine(uses)).toBe(' · Used by the speech engine, transcript cleanup, Super, Command');
    expect(usesLine([])).toBe(' · Not used yet');
    expect(missingKeyAlert(cloudEntry('openai', { credential: 'absent' }), uses)).toBe('OpenAI is chosen for the speech engine and transcript cleanup and Super and Command but has no key.');
    expect(missingKeyAlert(cloudEntry('openai', { credential: 'absent' }), [])).toBeNull();
    expect(missingKeyAlert(cloudEntry('openai', { credential: 'environment' }), uses)).toBeNull();
    expect(removalQuestion('openai', uses)).toBe(
      'Remove the OpenAI key? the speech engine and transcript cleanup and Super and Command will stop working until you add one again. Saved audio and transcripts stay.',
    );
    expect(removalQuestion('gemini', [])).toBe('Remove the Gemini key? Saved audio and transcripts stay.');
  });
});
