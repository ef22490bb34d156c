import { describe, expect, it } from 'vitest';
import { languageCode, languageLabel, modelName, placeLabel, shortModelName, textDirection, textModelName } from './labels';

describe('language labels', () => {
  it.each([
    ['en', 'English', 'EN', 'ltr'],
    ['he', 'עברית', 'HE', 'rtl'],
    ['mixed', 'English + עברית', 'MIX', 'auto'],
    ['fr', 'English', 'EN', 'ltr'],
  ])('%s', (language, label, code, direction) => {
    expect([languageLabel(language), languageCode(language), textDirection(language)]).toEqual([label, code, direction]);
  });
});

describe('model names', () => {
  it.each([
    ['gpt-4.1-mini', 'GPT-4.1 mini'],
    ['gemini-3.8-flash', 'Gemini 3.8 Flash'],
    ['mistralai/mistral-medium-3-5', 'Mistral Medium 3.5'],
    ['qwen3-4b-instruct-2507-q4', 'Qwen3 4b Instruct 2507 Q4'],
    ['gpt-4.1', 'GPT-4.1'],
    ['gpt-5.6-luna', 'GPT-5.6 luna'],
    ['anthropic/claude-haiku-4.5', 'Claude Haiku 4.5'],
    ['GPT-4o', 'GPT-4o'],
  ])('textModelName(%j) is %j', (id, name) => expect(textModelName(id)).toBe(name));

  it.each([
    ['Whisper large-v3-turbo', 'Whisper turbo'],
    ['Whisper large-v3-turbo (q5)', 'Whisper turbo (q5)'],
    ['ivrit-ai Whisper large-v3-turbo (Hebrew)', 'ivrit-ai turbo (Hebrew)'],
    ['Whisper large-v3', 'Whisper large-v3'],
  ])('shortModelName(%j) is %j', (name, short) => expect(shortModelName(name)).toBe(short));

  it('names a local model from the catalogue, an unknown one by its id', () => {
    expect(modelName('whisper-large-v3-turbo-q5-0')).toBe('Whisper large-v3-turbo');
    expect(modelName('no-such-model')).toBe('no-such-model');
    expect(placeLabel()).toBe('on this computer');
  });
});
