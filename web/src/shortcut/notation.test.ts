import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  DEFAULT_RECORDING_SHORTCUT,
  chordFromEvent,
  chordTokens,
  keyToken,
  recordsWith,
  shortcutConflict,
  shortcutProblem,
  shortcutText,
  shortcutTokens,
  storedShortcut,
  type ShortcutChord,
} from './notation';

const vectors = JSON.parse(readFileSync(new URL('./testdata/vectors.json', import.meta.url), 'utf8')) as {
  key_tokens: { code: string; token: string | null }[];
  chords: { name: string; chord: ShortcutChord; stored: string | null; problem: string | null; tokens: string[] }[];
  display: { stored: string; tokens: string[] }[];
  conflicts: { candidate: string | null; other: string | null; other_does: string; result: string | null }[];
};

describe('shortcut notation vectors', () => {
  it.each(vectors.key_tokens.map((v) => [v.code, v.token] as const))('keyToken(%s) is %s', (code, token) => {
    expect(keyToken(code)).toBe(token);
  });

  it.each(vectors.chords.map((v) => [v.name, v] as const))('%s', (_name, v) => {
    expect(shortcutProblem(v.chord)).toBe(v.problem);
    expect(storedShortcut(v.chord)).toBe(v.stored);
    expect(chordTokens(v.chord)).toEqual(v.tokens);
  });

  it.each(vectors.display.map((v) => [v.stored, v.tokens] as const))('shortcutTokens(%j)', (stored, tokens) => {
    expect(shortcutTokens(stored)).toEqual(tokens);
  });

  it.each(vectors.conflicts.map((v) => [v.candidate, v.other, v] as const))('conflict %j with %j', (_a, _b, v) => {
    expect(shortcutConflict(v.candidate, v.other, v.other_does)).toBe(v.result);
  });
});

describe('chordFromEvent', () => {
  const event = (code: string, flags: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}, fnActive = false) => ({
    code,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...flags,
    getModifierState: (key: string) => key === 'Fn' && fnActive,
  });

  it('leaves the key empty for a modifier key alone, so only the modifier symbols show', () => {
    const chord = chordFromEvent(event('MetaRight', { metaKey: true, shiftKey: true }));
    expect(chord.key).toBeNull();
    expect(chordTokens(chord)).toEqual(['Shift', 'Super']);
  });

  it('sets fn from the Fn key code or the Fn modifier state', () => {
    expect(chordFromEvent(event('Fn')).fn).toBe(true);
    const withK = chordFromEvent(event('KeyK', {}, true));
    expect(storedShortcut(withK)).toBe('Fn+K');
  });

  it('shows stored and pressed forms of the same keys in their own orders', () => {
    const chord = chordFromEvent(event('KeyK', { metaKey: true, shiftKey: true }));
    expect(shortcutTokens(storedShortcut(chord) ?? '')).toEqual(['Super', 'Shift', 'K']);
    expect(chordTokens(chord)).toEqual(['Shift', 'Super', 'K']);
  });
});

describe('the chord that really records', () => {
  // A PC keyboard on X11 sends no fn: the native side records a shortcut with fn in it with its
  // fallback hotkey, and the page shows that hotkey in its place.
  it.each([
    ['Fn', 'Ctrl+Shift+F9'],
    ['globe', 'Ctrl+Shift+F9'],
    ['Fn+K', 'Ctrl+Shift+F9'],
    [' fn + Ctrl ', 'Ctrl+Shift+F9'],
    ['Ctrl+Alt', 'Ctrl+Alt'],
    ['Win+Shift+K', 'Super+Shift+K'],
    ['Ctrl+Shift+F10', 'Ctrl+Shift+F10'],
    ['Ctrl+Function', 'Ctrl+Function'],
    ['', ''],
  ])('%j records with %j', (stored, shown) => {
    expect(shortcutText(recordsWith(stored))).toBe(shown);
  });

  it('shows a shortcut missing from a record as no keys rather than failing', () => {
    // A mode or a tray row from outside may come without one: the settings search mounts every
    // section at once, and one throw there took the whole settings window down.
    expect(shortcutTokens(undefined)).toEqual([]);
    expect(shortcutText(null)).toBe('');
    expect(shortcutText(recordsWith(undefined as unknown as string))).toBe('');
  });

  it('shows the default recording shortcut as the keys that record with it', () => {
    expect(shortcutTokens(recordsWith(DEFAULT_RECORDING_SHORTCUT))).toEqual(['Ctrl', 'Shift', 'F9']);
  });
});
