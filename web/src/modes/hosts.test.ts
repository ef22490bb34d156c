import { describe, expect, it } from 'vitest';
import { entryLine, formEntry, formProvider, hostLabel, hostMode, hostSummary, listAfterSubmit, setHostMode, type CustomModel } from './hosts';

const entry = (over: Partial<CustomModel> = {}): CustomModel => ({ provider: 'openrouter', model: 'meta/llama', fast: 'off', balanced: 'medium', only_hosts: [], ignore_hosts: [], ...over });

describe('host modes', () => {
  it.each([
    [entry(), 'any', 'Any host, fastest first'],
    [entry({ only_hosts: ['a', 'b'] }), 'only', 'Only 2 chosen'],
    [entry({ ignore_hosts: ['c'] }), 'avoid', 'Avoiding 1'],
  ])('%j', (e, mode, summary) => {
    expect(hostMode(e)).toBe(mode);
    expect(hostSummary(e)).toBe(summary);
  });

  it('moves the chosen tags to the list of the mode and empties the other', () => {
    expect(setHostMode('avoid', ['x'])).toEqual({ only_hosts: [], ignore_hosts: ['x'] });
    expect(setHostMode('any', ['x'])).toEqual({ only_hosts: [], ignore_hosts: [] });
  });

  it('drops both host lists once the model has no "/"', () => {
    const form = { ...entry({ only_hosts: ['a'], ignore_hosts: [] }), model: ' llama ' };
    expect(formEntry(form)).toMatchObject({ model: 'llama', only_hosts: [], ignore_hosts: [] });
    expect(formEntry({ ...form, model: 'meta/llama' }).only_hosts).toEqual(['a']);
  });
});

describe('custom model list', () => {
  it('replaces an edited entry in place and appends a new one', () => {
    const list = [entry({ model: 'a/1' }), entry({ model: 'b/2' })];
    expect(listAfterSubmit(list, list[0]!, entry({ model: 'a/3' })).map((m) => m.model)).toEqual(['a/3', 'b/2']);
    expect(listAfterSubmit(list, null, entry({ model: 'c/4' })).map((m) => m.model)).toEqual(['a/1', 'b/2', 'c/4']);
  });

  it('describes an entry with its host mode and a missing key', () => {
    expect(entryLine(entry({ only_hosts: ['x', 'y'] }), false)).toBe('OpenRouter · Fast: Off · Balanced: Medium · only x, y · key needed');
    expect(entryLine(entry({ provider: 'gemini', model: 'g', ignore_hosts: [] }), true)).toBe('Gemini · Fast: Off · Balanced: Medium');
  });

  it('starts a form on the profile provider only when it is a cloud one', () => {
    expect(formProvider('gemini')).toBe('gemini');
    expect(formProvider('local')).toBe('openai');
    expect(formProvider(null)).toBe('openai');
  });

  it('labels a host with its quantization and uptime', () => {
    expect(hostLabel({ tag: 'deepinfra/fp8', name: 'DeepInfra', quantization: 'fp8', uptime: 99.456 })).toBe('DeepInfra deepinfra/fp8 · fp8 · 99.5% up');
    expect(hostLabel({ tag: 't', name: 'N', quantization: '', uptime: null })).toBe('N t');
  });
});
