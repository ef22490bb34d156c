import { describe, expect, it } from 'vitest';
import type { ModeProfile } from './catalog';
import {
  discard,
  duplicate,
  effectiveWaitMs,
  fallbackWaitFromSeconds,
  isDirty,
  isReady,
  modelEntries,
  normalise,
  polishWaitFromSeconds,
  readChoices,
  secondsText,
  selectionValue,
  splitValue,
} from './catalog';
import { consentText } from './consent';
import { profile, settings } from './fixtures';


describe('normalisation', () => {
  it('fills formatting field by field and defaults both switches to false', () => {
    const raw = { id: 'x', name: 'X', kind: 'super', formatting: { rewrite: 'concise' } } as unknown as ModeProfile;
    const p = normalise(settings([raw])).profiles[0]!;
    expect(p.formatting).toEqual({ rewrite: 'concise', layout: 'automatic', lists: true, remove_fillers: true, self_corrections: true, spoken_punctuation: true });
    expect(p.process_while_speaking).toBe(false);
    // The server reads a missing fast_processing as false; the page must agree or a save turns it on.
    expect(p.fast_processing).toBe(false);
  });

  it('keeps a stored true', () => {
    expect(normalise(settings([profile({ fast_processing: true, process_while_speaking: true })])).profiles[0]).toMatchObject({ fast_processing: true, process_while_speaking: true });
  });
});

describe('dirty test', () => {
  it('is clean again after an edit is undone by hand', () => {
    const saved = settings([profile()]);
    const edited = { ...saved, profiles: [profile({ instructions: 'Other.' })] };
    expect(isDirty(edited, saved)).toBe(true);
    expect(isDirty({ ...saved, profiles: [profile({ instructions: 'Polish it.' })] }, saved)).toBe(false);
    expect(isDirty(null, saved)).toBe(false);
  });
});

describe('model lists', () => {
  const choices = readChoices([
    { selection: { provider: 'local', model: 'qwen' }, configured: false, execution_location: 'local', custom: null },
    { selection: { provider: 'openrouter', model: 'meta/llama-4/instruct' }, configured: true, execution_location: 'cloud', custom: { fast: 'off', balanced: 'medium' } },
    { selection: { provider: 'gemini', model: 'gemini-x' }, configured: false, execution_location: 'cloud', custom: null },
    { selection: 'broken', configured: true },
  ]);

  it('labels each entry and marks an unlisted current value', () => {
    expect(modelEntries(choices, { provider: 'openai', model: 'gone' }, 'Choose a text model', false).map((e) => [e.value, e.label])).toEqual([
      ['', 'Choose a text model'],
      ['openai/gone', 'gone · unavailable'],
      ['local/qwen', 'qwen · local · download needed'],
      ['openrouter/meta/llama-4/instruct', 'meta/llama-4/instruct · OpenRouter · custom'],
      ['gemini/gemini-x', 'gemini-x · cloud · key needed'],
    ]);
  });

  it('offers only cloud choices for the fallback', () => {
    expect(modelEntries(choices, null, 'No fallback', true).map((e) => e.value)).toEqual(['', 'openrouter/meta/llama-4/instruct', 'gemini/gemini-x']);
  });

  it('splits a value at the first "/" only, so OpenRouter ids round-trip', () => {
    const selection = { provider: 'openrouter', model: 'meta/llama-4/instruct' };
    expect(splitValue(selectionValue(selection))).toEqual(selection);
    expect(splitValue('')).toBeNull();
  });

  it('counts a profile ready when regular or its model is configured', () => {
    expect(isReady(profile({ kind: 'regular', text_model: null }), [])).toBe(true);
    expect(isReady(profile({ text_model: { provider: 'gemini', model: 'gemini-x' } }), choices)).toBe(false);
    expect(isReady(profile({ text_model: { provider: 'openrouter', model: 'meta/llama-4/instruct' } }), choices)).toBe(true);
  });
});

describe('waits', () => {
  it.each([
    [0.1, 250],
    [20, 15_000],
    [2.5, 2500],
    [0.3333, 333],
    [Number.NaN, null],
  ])('fallback wait of %s s stores %s', (seconds, stored) => expect(fallbackWaitFromSeconds(seconds)).toBe(stored));

  it.each([
    [0.5, 1000],
    [45, 30_000],
    [4.25, 4250],
  ])('polishing wait of %s s stores %s', (seconds, stored) => expect(polishWaitFromSeconds(seconds)).toBe(stored));

  it('shows the fallback wait plus two seconds when that exceeds the polishing timeout', () => {
    const p = profile({ fallback_model: { provider: 'gemini', model: 'g' }, fallback_after_ms: 2500, polish_timeout_ms: null });
    expect(secondsText(effectiveWaitMs(p))).toBe('4.50');
    expect(effectiveWaitMs({ ...p, fallback_model: null })).toBe(3000);
  });
});

describe('duplicate and discard', () => {
  it('copies with a new id, revision 1 and no shortcut, and discard returns to the stored active profile', () => {
    const saved = settings([profile({ shortcut: 'Ctrl+Alt+S', revision: 7 })]);
    const draft = duplicate(saved, 'super', 'copy-id');
    expect(draft.profiles[1]).toMatchObject({ id: 'copy-id', revision: 1, shortcut: null, name: 'Super copy' });
    expect(discard(saved, 'copy-id')).toEqual({ draft: saved, editing: 'super' });
  });

  it('stops at 100 profiles', () => {
    const full = settings(Array.from({ length: 100 }, (_, i) => profile({ id: `p${i}` })));
    expect(duplicate(full, 'p0', 'new').profiles).toHaveLength(100);
  });
});

describe('consent wording', () => {
  const tail =
    ' Processing while speaking can send them before you stop. Context is removed after successful processing; failed or interrupted attempts keep it for retry until you delete all history. Raw transcripts and results stay separate and may contain text from that context. Turning context off affects future captures. Delete audio removes only audio; use Settings → Data & privacy → Delete all audio and transcripts to remove retained context too.';
  const head = (to: string) =>
    `Enabling context allows Pellwick Ziduvid to save selected text, application or window titles, and current clipboard text before the microphone starts, and send the enabled fields with your transcript to ${to}.`;

  it.each([
    ['local', profile({ text_model: { provider: 'local', model: 'q' } }), head('your configured local text server') + tail],
    ['OpenRouter', profile({ text_model: { provider: 'openrouter', model: 'a/b' } }), head('OpenRouter and the provider serving your selected model') + tail],
    ['no model', profile({ text_model: null }), head('the text provider you select') + tail],
    [
      'a fallback',
      profile({ text_model: { provider: 'openai', model: 'm' }, fallback_model: { provider: 'gemini', model: 'g' } }),
      head('openai cloud text processing') + ' The configured backup also receives the same enabled fields through gemini if it runs.' + tail,
    ],
  ])('%s', (_, p, text) => expect(consentText(p)).toBe(text));

  it('says nothing for a regular profile', () => {
    expect(consentText(profile({ kind: 'regular' }))).toBeNull();
  });
});
