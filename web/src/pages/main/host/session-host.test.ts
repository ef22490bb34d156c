import { expect, it } from 'vitest';
import { retryDelay } from './session-host';
import { settingsFromSetup } from './settings-source';

it('retries the owner after 1 s, 2 s, 4 s … never more than 30 s apart', () => {
  expect([0, 1, 2, 3, 4, 5, 12].map(retryDelay)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
});

it('offers the setup view transcription options, or none when it carries none', () => {
  const transcription = { selection: { provider: 'local', model: 'small' }, input_language: 'he', cleanup: { mode: 'off' } };
  expect(settingsFromSetup({ settings: { transcription } })).toEqual({ language: 'he', options: transcription, loading: false });
  expect(settingsFromSetup({ settings: {} })).toEqual({ language: 'en', options: null, loading: false });
});
