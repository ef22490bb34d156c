import { describe, expect, it } from 'vitest';
import { profile, settings } from '../../../modes/fixtures';
import { activeMode, closeRequest, foundStatus, keyCounts, providerKeyCounts, mountedSections, normaliseSection, sectionStates, SECTIONS, type StateInput } from './model';

describe('normaliseSection', () => {
  it.each([
    ['engine', 'engine'],
    ['models', 'engine'],
    ['transcription', 'engine'],
    ['system', 'panel'],
    ['about', 'about'],
    ['Engine', 'general'],
    ['nowhere', 'general'],
    [null, 'general'],
    [undefined, 'general'],
    [3, 'general'],
  ] as const)('%j opens %s', (value, id) => expect(normaliseSection(value)).toBe(id));

  it('has twelve sections in four groups, in navigation order', () => {
    expect(SECTIONS.map((s) => s.id)).toEqual(['engine', 'shortcuts', 'microphone', 'panel', 'modes', 'text', 'keys', 'general', 'appearance', 'account', 'data', 'about']);
  });
});

describe('mountedSections', () => {
  it.each([
    ['only the open one', { open: 'general', modesVisited: false, remembered: null, searching: false }, ['general']],
    ['modes once visited', { open: 'general', modesVisited: true, remembered: null, searching: false }, ['general', 'modes']],
    ['the section keys was opened from', { open: 'keys', modesVisited: false, remembered: 'text', searching: false }, ['keys', 'text']],
    ['a remembered section only while keys is open', { open: 'about', modesVisited: false, remembered: 'text', searching: false }, ['about']],
  ] as const)('%s', (_name, input, ids) => expect([...mountedSections(input)]).toEqual(ids));
  it('mounts every section while searching', () => {
    expect(mountedSections({ open: 'general', modesVisited: false, remembered: null, searching: true }).size).toBe(12);
  });
});

describe('closing', () => {
  it.each([
    [{ busy: true, dirty: true, visited: true }, 'ignore'],
    [{ busy: false, dirty: true, visited: true }, 'confirm'],
    [{ busy: false, dirty: false, visited: true }, 'close'],
  ] as const)('%j: %s', (flags, outcome) => expect(closeRequest(flags)).toBe(outcome));
  it('announces the count of results', () => {
    expect([foundStatus(1), foundStatus(3)]).toEqual(['1 setting found', '3 settings found']);
  });
});

describe('section states', () => {
  const base: StateInput = {
    speechModel: 'Whisper small',
    local: true,
    speechAvailable: true,
    keys: { set: 1, total: 4 },
    speechConfigured: true,
    uiLanguage: 'en',
    reducedMotion: false,
    themeName: 'Paper',
    recordings: 0,
    installedVersion: '0.40.8',
    update: { stage: 'none', version: null },
    microphone: null,
    sounds: null,
    defaultMode: null,
    textModel: null,
    recording: { shortcut: null, toggle: false },
    panel: null,
  };
  it.each([
    ['engine on this computer', {}, 'engine', { text: 'Whisper small · on this computer', attention: false }],
    ['engine in the cloud, not ready', { local: false, speechAvailable: false, speechModel: 'gpt-transcribe' }, 'engine', { text: 'gpt-transcribe · cloud · not ready', attention: true }],
    ['keys without a configured cloud engine', { local: false, speechConfigured: false }, 'keys', { text: '1 of 4 set', attention: true }],
    ['general in Hebrew with reduced motion', { uiLanguage: 'he', reducedMotion: true }, 'general', { text: 'עברית interface · reduced motion', attention: false }],
    ['data with many dictations', { recordings: 1234 }, 'data', { text: '1,234 dictations kept', attention: false }],
    ['data with one', { recordings: 1 }, 'data', { text: '1 dictation kept', attention: false }],
    ['data with none', {}, 'data', { text: null, attention: false }],
    ['about, update available', { update: { stage: 'available', version: '0.41.0' } }, 'about', { text: 'Update 0.41.0 available', attention: true }],
    ['about, update ready', { update: { stage: 'ready', version: '0.41.0' } }, 'about', { text: 'Update 0.41.0 ready', attention: false }],
    ['about, current', {}, 'about', { text: 'Version 0.40.8', attention: false }],
    ['microphone default, sounds unknown', {}, 'microphone', { text: 'System default', attention: false }],
    ['shortcuts before the preferences are read', {}, 'shortcuts', { text: null, attention: false }],
    ['shortcuts, a held chord', { recording: { shortcut: 'Win+Alt+Space', toggle: false } }, 'shortcuts', { text: 'Super Alt Space · hold to talk', attention: false }],
    // fn is not sent by a PC keyboard: the line names the hotkey that records in its place.
    ['shortcuts, fn that toggles', { recording: { shortcut: 'Fn', toggle: true } }, 'shortcuts', { text: 'Ctrl Shift F9 · press to start', attention: false }],
    ['panel before the preferences are read', {}, 'panel', { text: null, attention: false }],
    ['panel turned off', { panel: { visibility: 'off', placement: 'top' } }, 'panel', { text: 'Turned off', attention: false }],
    ['panel always, at the top', { panel: { visibility: 'always', placement: 'top' } }, 'panel', { text: 'Always on screen · top', attention: false }],
    ['panel while dictating, at the bottom', { panel: { visibility: 'recording', placement: 'bottom' } }, 'panel', { text: 'While dictating · bottom', attention: false }],
    ['panel where it was dragged', { panel: { visibility: 'recording', placement: 'remembered' } }, 'panel', { text: 'While dictating · where you left it', attention: false }],
    ['modes, the default', { defaultMode: 'Super' }, 'modes', { text: 'Default: Super', attention: false }],
    ['text models without a model', {}, 'text', { text: null, attention: false }],
    ['text models, the default mode\'s model', { textModel: 'gpt-5.4-mini' }, 'text', { text: 'GPT-5.4 mini', attention: false }],
    ['microphone chosen, sounds off', { microphone: 'USB mic', sounds: false }, 'microphone', { text: 'USB mic · sounds off', attention: false }],
  ] as const)('%s', (_name, over, id, state) => expect(sectionStates({ ...base, ...over })[id]).toEqual(state));

  it('counts stored cloud keys from the setup view', () => {
    expect(keyCounts({ cloud: [{ credential: 'environment' }, { credential: 'absent' }, { credential: 'protected_store' }, { credential: 'unreadable' }] })).toEqual({ set: 2, total: 4 });
    expect(keyCounts({})).toBeNull();
  });

  it('counts the same keys alike from the speech provider list, which lacks the text-only providers, and from the setup view', () => {
    const providers = [
      { id: 'local', configured: true },
      { id: 'openai', configured: true },
      { id: 'gemini', configured: false },
      { id: 'grok', configured: false },
    ];
    const setup = { cloud: ['openai', 'gemini', 'grok', 'openrouter'].map((provider) => ({ provider, credential: provider === 'openai' ? 'protected_store' : 'absent' })) };
    expect(providerKeyCounts(providers)).toEqual({ set: 1, total: 4 });
    expect(keyCounts(setup)).toEqual(providerKeyCounts(providers));
  });

  it.each([
    ['the active profile and its text model', settings([profile({ id: 'regular', name: 'Regular' }), profile({ id: 'mine', name: 'Letters', text_model: { provider: 'openai', model: 'gpt-5.4-mini' } })], 'mine'), { name: 'Letters', textModel: 'gpt-5.4-mini' }],
    ['an active profile without a text model', settings([profile({ id: 'regular', name: 'Regular', text_model: null })]), { name: 'Regular', textModel: null }],
    ['an answer that is not mode settings', { profiles: 'none' }, null],
  ] as const)('reads the default mode: %s', (_name, answer, mode) => expect(activeMode(answer)).toEqual(mode));
});
