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
    ['  \n ', 0],
    ['don’t stop', 2],
    ['send the e-mail now', 4],
    ['צה״ל', 1],
    ['צה׳ל שלום', 2],
    ['a - b', 2],
    ['--dash', 1],
    ["'quoted'", 1],
    ['cafe\u0301 ok', 2],
    ['Hello, world! 42', 3],
  ])('%j has %i words', (text, n) => {
    expect(countWords(text)).toBe(n);
  });
});
