import { describe, expect, it } from 'vitest';
import { isPrimaryChord, platformWords, primaryShortcut } from './words';

describe('platform words', () => {
  it('names the machine, the key store and the shortcut modifier in their Linux forms', () => {
    expect(platformWords.onThisMachine).toBe('on this computer');
    expect(platformWords.keyStore).toBe('the system keyring');
    expect(primaryShortcut('K')).toEqual({ keys: ['Ctrl', 'K'], aria: 'Control+K' });
    expect(primaryShortcut(',', 'Comma')).toEqual({ keys: ['Ctrl', ','], aria: 'Control+Comma' });
  });

  it.each([
    [{ ctrlKey: true, metaKey: false, altKey: false }, true],
    [{ ctrlKey: false, metaKey: true, altKey: false }, true],
    [{ ctrlKey: true, metaKey: false, altKey: true }, false],
    [{ ctrlKey: false, metaKey: false, altKey: false }, false],
  ])('%j is a primary chord: %s', (event, expected) => expect(isPrimaryChord(event)).toBe(expected));
});
