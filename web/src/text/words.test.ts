import { describe, expect, it } from 'vitest';
import { countWords } from './words';

describe('countWords', () => {
  it.each([
    ['', 0],
    ['   ', 0],
    ['don’t', 1],
    ["don't stop", 2],
    ['e-mail', 1],
    ['א״ב', 1],
    ['צה׳ל עכשיו', 2],
    ['well - then', 2],
    ['end-', 1],
    ['-start', 1],
    ['café naïve', 2],
    ['cafe\u0301', 1],
    ['3.5 kg', 3],
    ['Hello, world!', 2],
    ['שלום עולם hello', 3],
  ])('%j has %i words', (text, n) => {
    expect(countWords(text)).toBe(n);
  });
});
