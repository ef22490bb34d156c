import { describe, expect, it } from 'vitest';
import { splitDraft } from './draft';
import { levelOf, LevelWindow } from './levels';
import { wordSuffix } from './word-labels';

describe('wordSuffix', () => {
  it.each([
    [0, ''],
    [1, ' · 1 word'],
    [3, ' · 3 words'],
  ])('suffix for %i', (n, suffix) => {
    expect(wordSuffix(n)).toBe(suffix);
  });
});

describe('levelOf', () => {
  it.each([
    ['−60 dBFS', 0.001, 0],
    ['below −60 dBFS', 0.0001, 0],
    ['−30 dBFS', Math.pow(10, -30 / 20), 0.5],
    ['0 dBFS', 1, 1],
    ['above full scale', 4, 1],
    ['zero', 0, 0],
    ['negative', -0.5, 0],
    ['NaN', Number.NaN, 0],
    ['infinity', Number.POSITIVE_INFINITY, 0],
  ])('%s', (_name, rms, level) => {
    expect(levelOf(rms)).toBeCloseTo(level, 9);
  });
});

describe('LevelWindow', () => {
  it('keeps the latest values and falls flat after 400 ms without a level', () => {
    const w = new LevelWindow(3);
    w.push(1, 0);
    w.push(0.001, 50);
    w.push(Math.pow(10, -30 / 20), 100);
    w.push(1, 150);
    expect(w.levels()).toEqual([0, expect.closeTo(0.5, 9), 1]);
    expect(w.check(550)).toBe(false);
    expect(w.check(551)).toBe(true);
    expect(w.levels()).toEqual([0, 0, 0]);
    expect(w.check(2000)).toBe(false);
  });
});

describe('splitDraft', () => {
  it.each([
    ['', '', ''],
    ['one two', '', 'one two'],
    ['a b c d e f g h i', '', 'a b c d e f g h i'],
    ['a b c d e f g h i j', 'a ', 'b c d e f g h i j'],
    ['zero  a b c d e f g h i\n', 'zero  ', 'a b c d e f g h i\n'],
  ])('%j', (text, settled, fresh) => {
    expect(splitDraft(text)).toEqual({ settled, fresh });
  });
});
